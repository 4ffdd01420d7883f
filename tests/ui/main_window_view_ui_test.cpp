// The page view and the coordinator's Qt signals; the snapshot overrides and the sample devices.
#include <gtest/gtest.h>

#include <QLabel>

#include "TavlinMac/ui/connect_page.h"
#include "TavlinMac/ui/coordinator_signals.h"
#include "TavlinMac/ui/devices_page.h"
#include "TavlinMac/ui/main_window_view.h"
#include "TavlinMac/ui/page_snapshots.h"
#include "tests/shell/coordinator_fakes.h"
#include "TavlinMac/ui/localization_store.h"
#include "TavlinMac/ui/page_widgets.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

TEST(MainWindowView, SignalsCarryEveryAssignmentAndThePagesFollow) {
    CoordinatorRig rig;
    auto& c = rig.make();
    CoordinatorSignals published(c);
    std::vector<bool> running;
    int objectChanges = 0;
    QObject::connect(&published, &CoordinatorSignals::isRunningChanged,
                     [&](bool value) { running.push_back(value); });
    QObject::connect(&published, &CoordinatorSignals::objectWillChange, [&] { ++objectChanges; });

    MainWindowView view(c, {});
    auto& connect = view.connectPage();
    const auto paused = LocalizationStore::shared().localized("connect.pill.paused");
    EXPECT_EQ(connect.section(), ConnectPageView::Section::paused);
    EXPECT_EQ(connect.pillLabel()->text().toStdString(), paused);
    EXPECT_FALSE(connect.pausedCard()->isHidden());
    view.selectTab(MainTab::settings);
    EXPECT_EQ(view.selectedTab(), MainTab::settings);

    rig.startAndSucceed();
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_EQ(connect.section(), ConnectPageView::Section::qr);
    EXPECT_FALSE(connect.qrSection()->isHidden());
    EXPECT_TRUE(connect.pausedCard()->isHidden());
    EXPECT_EQ(connect.pillLabel()->text().toStdString(), LocalizationStore::shared().localized("connect.pill.ready"));
    EXPECT_EQ(running, (std::vector<bool>{true}));
    EXPECT_GT(objectChanges, 0);

    c.stop();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_EQ(connect.section(), ConnectPageView::Section::paused);
    EXPECT_EQ(connect.pillLabel()->text().toStdString(), paused);
}

TEST(MainWindowView, SnapshotOverridesWinAndTheTabStays) {
    CoordinatorRig rig;
    rig.permissions->trusted = false;
    auto& c = rig.make();
    rig.pairOnlineDevice("real", "Real Phone");
    rig.actor->runPending();
    ASSERT_FALSE(c.state().axTrusted());

    MainWindowView::Options options;
    options.tab = MainTab::devices;
    options.tabIsConstant = true;
    options.snapshotTrustedOverride = true;
    options.snapshotDevicesOverride = snapshotDeviceList({}, 1000000);
    MainWindowView view(c, std::move(options));
    const auto names = [](const DevicesPageView& page) {
        std::vector<std::string> out;
        for (const auto& card : page.cards()) out.push_back(static_cast<ElidedLabel*>(card.name)->fullText().toStdString());
        return out;
    };
    EXPECT_EQ(names(view.devicesPage()), (std::vector<std::string>{"iPhone 16 Pro", "iPad Pro (M4)"}));
    EXPECT_EQ(view.privacyPageText().toStdString(), "Input control allowed");
    EXPECT_TRUE(view.connectPage().permissionBanner()->isHidden());
    view.selectTab(MainTab::settings);
    EXPECT_EQ(view.selectedTab(), MainTab::devices);

    MainWindowView live(c, {});
    EXPECT_EQ(names(live.devicesPage()), std::vector<std::string>{"Real Phone"});
    EXPECT_EQ(live.privacyPageText().toStdString(), "Input control is off");
    EXPECT_FALSE(live.connectPage().permissionBanner()->isHidden());
}

TEST(PageSnapshots, SampleDevicesOnlyWhenThereAreNone) {
    const double now = 2000000000;
    MacPairedDevice phone{"sample-iphone-16-pro", "iPhone 16 Pro", now - 518400, now - 8, true,
                          CVTransportKind::usb};
    MacPairedDevice tablet{"sample-ipad-pro", "iPad Pro (M4)", now - 1555200,
                           now - 14400,       false,           CVTransportKind::awdl};
    EXPECT_EQ(snapshotDeviceList({}, now), (std::vector<MacPairedDevice>{phone, tablet}));

    MacPairedDevice real;
    real.id = "real";
    real.name = "Real";
    EXPECT_EQ(snapshotDeviceList({real}, now), std::vector<MacPairedDevice>{real});
}

}  // namespace
}  // namespace tavlin
