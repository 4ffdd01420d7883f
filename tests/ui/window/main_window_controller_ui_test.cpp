// The main window controller: its fixed size limits, the delayed teardown after a close, the frame
// kept in the user defaults, tab requests and the onboarding decision.
#include "TavlinMac/ui/window/main_window_controller.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>

#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/state/main_tab_selection.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "TavlinMac/ui/window/root_window_view.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

class MainWindowControllerTest : public ::testing::Test {
  protected:
    std::unique_ptr<MainWindowController> make(MainTab tab = MainTab::connect,
                                               std::optional<bool> onboarding = false) {
        MainWindowController::Environment environment;
        environment.mainActor = rig.actor;
        environment.defaults = defaults;
        environment.markOwnWindowActive = [this] { ++stamps; };
        return std::make_unique<MainWindowController>(
            *coordinator, tab, onboarding, [this] { ++closes; }, std::move(environment));
    }

    // Shows the window and waits until the display has it.
    static void showAndWait(MainWindowController& controller) {
        controller.showWindow();
        ASSERT_TRUE(processEventsUntil([&] { return controller.window().isVisible(); }));
    }

    CoordinatorRig rig;
    MacAppCoordinator* coordinator = &rig.make();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    int stamps = 0;
    int closes = 0;
};

TEST_F(MainWindowControllerTest, OpensAtItsSizeAndCannotShrinkBelowTheMinimum) {
    auto controller = make();
    showAndWait(*controller);
    auto& window = controller->window();
    EXPECT_EQ(window.size(), QSize(840, 560));
    EXPECT_EQ(window.minimumSize(), QSize(760, 520));
    window.resize(500, 300);
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 520);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tavlin");
}

TEST_F(MainWindowControllerTest, AReopenWithinTheDelayKeepsTheWindowAndItsPage) {
    auto controller = make();
    showAndWait(*controller);
    RootWindowView* root = controller->rootView();
    root->mainView().selectTab(MainTab::privacy);

    controller->window().close();
    EXPECT_EQ(stamps, 1);
    EXPECT_TRUE(controller->teardownPending());
    rig.actor->advance(0.1);
    controller->showWindow();
    EXPECT_FALSE(controller->teardownPending());
    rig.actor->advance(1.0);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(controller->rootView(), root);
    EXPECT_EQ(root->mainView().selectedTab(), MainTab::privacy);

    // A second close is torn down once its delay has passed, and only then.
    controller->window().close();
    rig.actor->advance(0.14);
    EXPECT_EQ(closes, 0);
    rig.actor->advance(0.02);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(controller->rootView(), nullptr);
}

TEST_F(MainWindowControllerTest, ALaterOpenBuildsANewWindowAtTheSavedFrame) {
    auto controller = make();
    showAndWait(*controller);
    const QRect frame(120, 90, 900, 610);
    controller->window().setGeometry(frame);
    ASSERT_TRUE(processEventsUntil([&] { return controller->window().geometry() == frame; }));
    // Written once the window has come to rest.
    rig.actor->advance(MainWindowController::frameSaveDelay);
    EXPECT_EQ(defaults->string(MainWindowController::frameAutosaveName), "120 90 900 610");
    controller->window().close();
    rig.actor->advance(0.2);
    ASSERT_EQ(closes, 1);
    controller.reset();
    ASSERT_TRUE(defaults->string(MainWindowController::frameAutosaveName));

    auto reopened = make();
    EXPECT_EQ(reopened->window().geometry(), frame);
    showAndWait(*reopened);
    EXPECT_EQ(reopened->window().size(), frame.size());

    // A saved frame smaller than the minimum grows to it; a frame that does not read is ignored.
    reopened.reset();
    defaults->setString(MainWindowController::frameAutosaveName, "10 20 300 200");
    EXPECT_EQ(make()->window().geometry(), QRect(10, 20, 760, 520));
    defaults->setString(MainWindowController::frameAutosaveName, "left top");
    EXPECT_EQ(make()->window().size(), QSize(840, 560));
    // A frame on no screen keeps its size, centred on the screen.
    defaults->setString(MainWindowController::frameAutosaveName, "-6000 -4000 900 610");
    const QRect offScreen = make()->window().geometry();
    EXPECT_EQ(offScreen.size(), QSize(900, 610));
    EXPECT_NE(QGuiApplication::screenAt(offScreen.center()), nullptr);
}

TEST_F(MainWindowControllerTest, MinimisingDoesNotTearDown) {
    auto controller = make();
    showAndWait(*controller);
    controller->window().showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return controller->window().isMinimized(); }));
    rig.actor->advance(1.0);
    EXPECT_EQ(closes, 0);
    EXPECT_NE(controller->rootView(), nullptr);
}

TEST_F(MainWindowControllerTest, ATabRequestEndsTheOnboardingWithoutRebuildingTheWindow) {
    auto controller = make(MainTab::connect, std::nullopt);
    showAndWait(*controller);
    RootWindowView* root = controller->rootView();
    // Trusted, nothing paired and never completed: the gate shows the onboarding.
    EXPECT_TRUE(root->showsOnboarding());
    MainTabSelection::shared().post(MainTab::devices);
    EXPECT_EQ(controller->rootView(), root);
    EXPECT_FALSE(root->showsOnboarding());
    EXPECT_EQ(root->onboarding(), nullptr);
    EXPECT_EQ(root->mainView().selectedTab(), MainTab::devices);
    EXPECT_EQ(rig.defaults->boolean(OnboardingView::completedKey), true);
}

TEST(OnboardingGate, DecidedOnTrustDevicesAndTheCompletionFlag) {
    struct Case {
        const char* name;
        bool trusted;
        int devices;
        bool completed;
        std::optional<bool> override;
        bool onboarding;
    };
    const Case cases[] = {
        {"untrusted, flag set", false, 0, true, std::nullopt, true},
        {"untrusted, a device, flag set", false, 1, true, std::nullopt, true},
        {"trusted, one device, unset", true, 1, false, std::nullopt, false},
        {"trusted, none, unset", true, 0, false, std::nullopt, true},
        {"trusted, none, flag set", true, 0, true, std::nullopt, false},
        {"opened on a tab, untrusted, none", false, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.override) {
            EXPECT_EQ(RootWindowView::onboardingGate(c.trusted, c.devices, c.completed), c.onboarding);
        }
        CoordinatorRig rig;
        rig.permissions->trusted = c.trusted;
        if (c.completed) rig.defaults->setBool(OnboardingView::completedKey, true);
        auto& coordinator = rig.make();
        for (int i = 0; i < c.devices; ++i) rig.pairOnlineDevice("phone-" + std::to_string(i), "Phone");
        rig.actor->runPending();
        ASSERT_EQ(coordinator.state().axTrusted(), c.trusted);
        ASSERT_EQ(static_cast<int>(coordinator.state().devices().size()), c.devices);
        RootWindowView root(coordinator, MainTab::settings, c.override);
        EXPECT_EQ(root.showsOnboarding(), c.onboarding);
        EXPECT_EQ(root.onboarding() != nullptr, c.onboarding);
        if (!c.onboarding) {
            EXPECT_EQ(root.currentWidget(), &root.mainView());
            EXPECT_EQ(root.mainView().selectedTab(), MainTab::settings);
        }
        // Deciding never writes the flag.
        EXPECT_EQ(rig.defaults->boolean(OnboardingView::completedKey).value_or(false), c.completed);
    }
}

TEST(OnboardingGate, OnlyANoticeNamingATabEndsTheOnboarding) {
    CoordinatorRig rig;
    auto& coordinator = rig.make();
    RootWindowView root(coordinator, MainTab::connect, std::nullopt);
    ASSERT_TRUE(root.showsOnboarding());
    for (const char* raw : {"", "nonsense", "Privacy "}) {
        SCOPED_TRACE(raw);
        emit MainTabSelection::shared().selectMainTab(QString::fromUtf8(raw));
        EXPECT_TRUE(root.showsOnboarding());
        EXPECT_FALSE(rig.defaults->boolean(OnboardingView::completedKey).has_value());
    }
    MainTabSelection::shared().post(MainTab::privacy);
    EXPECT_FALSE(root.showsOnboarding());
    EXPECT_EQ(root.mainView().selectedTab(), MainTab::privacy);
    EXPECT_EQ(rig.defaults->boolean(OnboardingView::completedKey), true);
}

TEST(OnboardingGate, ContinuingStoresTheCompletionAndTheConnectPageCanAskAgain) {
    CoordinatorRig rig;
    auto& coordinator = rig.make();
    RootWindowView root(coordinator, MainTab::connect, std::nullopt);
    ASSERT_TRUE(root.showsOnboarding());
    root.finishOnboarding();
    EXPECT_FALSE(root.showsOnboarding());
    EXPECT_EQ(rig.defaults->boolean(OnboardingView::completedKey), true);
    EXPECT_EQ(root.minimumSize(), QSize(760, 520));

    root.showOnboarding();
    EXPECT_TRUE(root.showsOnboarding());
    EXPECT_EQ(rig.defaults->boolean(OnboardingView::completedKey), true);
}

}  // namespace
}  // namespace tavlin
