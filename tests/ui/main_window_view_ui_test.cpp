// The main window and the coordinator's Qt signals, on Qt's off-screen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TavlinMac/shell/coordinator_signals.h"
#include "TavlinMac/ui/main_window.h"
#include "tests/shell/coordinator_fakes.h"

namespace tavlin {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "main_window_ui_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
};

TEST_F(MainWindowTest, SignalsCarryEveryAssignmentAndThePagesFollow) {
    CoordinatorRig rig;
    auto& c = rig.make();
    CoordinatorSignals published(c);
    std::vector<bool> running;
    int objectChanges = 0;
    QObject::connect(&published, &CoordinatorSignals::isRunningChanged,
                     [&](bool value) { running.push_back(value); });
    QObject::connect(&published, &CoordinatorSignals::objectWillChange, [&] { ++objectChanges; });

    MainWindow window(c);
    EXPECT_EQ(window.connectPageText().toStdString(), "服务已暂停");
    window.selectTab(MainTab::settings);
    EXPECT_EQ(window.selectedTab(), MainTab::settings);

    rig.startAndSucceed();
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_NE(window.connectPageText().toStdString().find(*c.state().pairURI()), std::string::npos);
    EXPECT_EQ(running, (std::vector<bool>{true}));
    EXPECT_GT(objectChanges, 0);

    c.stop();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_EQ(window.connectPageText().toStdString(), "服务已暂停");
}

}  // namespace
}  // namespace tavlin
