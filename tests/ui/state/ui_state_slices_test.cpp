#include "TavlinMac/ui/state/ui_state_slices.h"

#include <gtest/gtest.h>

#include "tests/shell/coordinator_fakes.h"

namespace tavlin {
namespace {

// The coordinator's published state on its own, so a test can assign what the coordinator would.
struct SliceRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualMainActor actor{clock};
    MacAppCoordinator::PublishedState s{[] {}};
};

MacPairedDevice device(std::string name, bool online, std::optional<CVTransportKind> transport = {}) {
    MacPairedDevice d;
    d.id = name;
    d.name = std::move(name);
    d.isOnline = online;
    d.lastTransport = transport;
    return d;
}

template <class T>
int countAssignments(const Published<T>& field, const std::function<void()>& change) {
    const uint64_t before = field.assignments();
    change();
    return int(field.assignments() - before);
}

TEST(StateSlices, EqualDeviceSummaryDoesNotNotifyTheChrome) {
    SliceRig rig;
    rig.s.devices.set({device("A", true), device("B", false)});
    WindowChromeModel chrome(rig.s, rig.actor);
    EXPECT_EQ(chrome.deviceCount(), 2);
    EXPECT_TRUE(chrome.hasOnlineDevice());
    EXPECT_EQ(countAssignments(chrome.deviceCount,
                               [&] { rig.s.devices.set({device("C", false), device("D", true)}); }),
              0);
    EXPECT_EQ(chrome.hasOnlineDevice.assignments(), 0u);
    rig.s.devices.set({device("C", false)});
    EXPECT_EQ(chrome.deviceCount(), 1);
    EXPECT_FALSE(chrome.hasOnlineDevice());
}

TEST(StateSlices, HeaderFollowsTheFirstOnlineDevice) {
    SliceRig rig;
    rig.s.devices.set({device("A", true, CVTransportKind::usb), device("B", true, CVTransportKind::lan)});
    ConnectHeaderModel header(rig.s, rig.actor, "Desk");
    EXPECT_EQ(header.onlineDeviceName(), "A");
    // Another device going offline while the first stays online changes nothing.
    rig.s.devices.set({device("A", true, CVTransportKind::usb), device("B", false, CVTransportKind::lan)});
    EXPECT_EQ(header.hasOnlineDevice.assignments() + header.onlineDeviceName.assignments(), 0u);
    // The first online device changing does.
    rig.s.devices.set({device("A", false, CVTransportKind::usb), device("B", true, CVTransportKind::lan)});
    EXPECT_EQ(header.onlineDeviceName(), "B");
    EXPECT_EQ(header.onlineDeviceTransport(), CVTransportKind::lan);
    EXPECT_TRUE(header.hasOnlineDevice());
}

TEST(StateSlices, NoNetworkOnlyWhileRunning) {
    SliceRig rig;
    ConnectHeaderModel header(rig.s, rig.actor, "Desk");
    ConnectQRModel qr(rig.s, rig.actor);
    EXPECT_FALSE(header.hasNoNetwork());
    rig.s.isRunning.set(true);
    EXPECT_TRUE(header.hasNoNetwork());
    EXPECT_TRUE(qr.hasNoNetwork());
    rig.s.interfaces.set({{"10.0.0.2", "eth0", "10.0.0.2", false}});
    EXPECT_FALSE(header.hasNoNetwork());
    EXPECT_FALSE(header.isConnected());
}

TEST(StateSlices, FastValuesReachTheStatsAtMostTwiceInAnInterval) {
    SliceRig rig;
    DiagnosticsStatsModel stats(rig.s, rig.actor);
    for (int i = 1; i <= 10; ++i) {
        rig.s.lastLatencyMs.set(i * 10);
        rig.s.packetsReceived.set(uint64_t(i));
        rig.actor.advance(0.09);
    }
    EXPECT_EQ(stats.lastLatencyMs(), 10);
    rig.actor.advance(1.5);
    EXPECT_EQ(stats.lastLatencyMs(), 100);
    EXPECT_EQ(stats.packetsReceived(), 10u);
    EXPECT_EQ(stats.lastLatencyMs.assignments(), 2u);
}

TEST(StateSlices, QRImageIsMadeOnlyForANewLink) {
    SliceRig rig;
    rig.s.pairURI.set("tavlin://pair?t=1");
    ConnectQRModel qr(rig.s, rig.actor);
    ASSERT_FALSE(qr.qrImage().isNull());
    EXPECT_EQ(countAssignments(qr.qrImage, [&] { rig.s.pairURI.set("tavlin://pair?t=1"); }), 0);
    rig.s.pairURI.set("tavlin://pair?t=2");
    EXPECT_FALSE(qr.qrImage().isNull());
    rig.s.pairURI.set(std::nullopt);
    EXPECT_TRUE(qr.qrImage().isNull());
}

TEST(StateSlices, PanelTransportFallsBackToTheOnlineDevice) {
    SliceRig rig;
    rig.s.devices.set({device("A", true, CVTransportKind::awdl)});
    MenuBarPanelModel panel(rig.s, rig.actor);
    EXPECT_EQ(panel.activeTransport(), CVTransportKind::awdl);
    rig.s.activeTransport.set(CVTransportKind::usb);
    EXPECT_EQ(panel.activeTransport(), CVTransportKind::usb);
    rig.s.activeTransport.set(std::nullopt);
    EXPECT_EQ(panel.activeTransport(), CVTransportKind::awdl);
    rig.s.devices.set({device("A", false, CVTransportKind::awdl)});
    EXPECT_EQ(panel.activeTransport(), std::nullopt);
}

TEST(StateSlices, PortDriftedOnlyWhileRunning) {
    SliceRig rig;
    rig.s.preferredPort.set(19801);
    rig.s.tcpPort.set(19802);
    SettingsModel settings(rig.s, rig.actor);
    EXPECT_FALSE(settings.portDrifted());
    rig.s.isRunning.set(true);
    EXPECT_TRUE(settings.portDrifted());
    rig.s.tcpPort.set(19801);
    EXPECT_FALSE(settings.portDrifted());
}

TEST(StateSlices, ReleasedSliceDropsWhatIsPending) {
    SliceRig rig;
    std::optional<int> seen;
    {
        auto stats = std::make_unique<DiagnosticsStatsModel>(rig.s, rig.actor);
        rig.s.lastLatencyMs.set(5);
        rig.actor.runPending();
        rig.s.lastLatencyMs.set(7);  // waits for the interval
        stats->lastLatencyMs.subscribe([&](const std::optional<int>& v) { seen = v; });
    }
    rig.actor.advance(3);
    rig.s.lastLatencyMs.set(9);
    rig.actor.runPending();
    EXPECT_EQ(seen, 5);
}

TEST(StateSlices, FollowTheCoordinator) {
    CoordinatorRig rig;
    auto& c = rig.make();
    WindowChromeModel chrome(c.state(), *rig.actor);
    DevicesListModel list(c.state(), *rig.actor);
    PairCountdownModel countdown(c.state(), *rig.actor);
    EXPECT_FALSE(chrome.isRunning());
    rig.startAndSucceed();
    EXPECT_TRUE(chrome.isRunning());
    EXPECT_EQ(countdown.expiresAt(), c.state().pairExpiresAt());
    rig.pairOnlineDevice("p1", "Phone");
    rig.actor->runPending();
    EXPECT_EQ(list.devices(), c.state().devices());
    EXPECT_EQ(chrome.deviceCount(), 1);
    EXPECT_TRUE(chrome.hasOnlineDevice());
}

}  // namespace
}  // namespace tavlin
