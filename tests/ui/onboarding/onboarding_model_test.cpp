// The first-run flow's model on the coordinator rig: the device summary, the network readiness read
// from the interfaces' drivers in a fixture sysfs tree, the agent's installed state, the folders
// setting, which facts are assigned on every change and which only when they differ, and a model
// released before the coordinator changes.
#include "TavlinMac/ui/onboarding/onboarding_model.h"

#include <gtest/gtest.h>

#include "tests/shell/coordinator_fakes.h"
#include "tests/support/fake_usb_network.h"

namespace tavlin {
namespace {

MacPairedDevice device(std::string name, bool online) {
    MacPairedDevice d;
    d.id = name;
    d.name = std::move(name);
    d.isOnline = online;
    return d;
}

TEST(OnboardingModel, SummarisesTheDevicesByTheFirstOnlineOneElseTheFirst) {
    using Summary = OnboardingModel::DeviceSummary;
    const struct {
        const char* what;
        std::vector<MacPairedDevice> devices;
        Summary summary;
    } cases[] = {
        {"none", {}, {0, std::nullopt}},
        {"offline then online", {device("Ada", false), device("Ben", true)}, {2, "Ben"}},
        {"both offline", {device("Ada", false), device("Ben", false)}, {2, "Ada"}},
        {"both online", {device("Ada", true), device("Ben", true)}, {2, "Ada"}},
    };
    for (const auto& c : cases) EXPECT_EQ(OnboardingModel::deviceSummary(c.devices), c.summary) << c.what;
}

TEST(OnboardingModel, ADeviceListWithTheSameCountAndNameChangesNothing) {
    CoordinatorRig rig;
    auto& coordinator = rig.make();
    rig.pairOnlineDevice("p1", "Pixel");
    coordinator.refreshDevices();
    OnboardingModel model(coordinator);
    ASSERT_EQ(model.deviceCount(), 1);
    ASSERT_EQ(model.latestDeviceName(), "Pixel");
    const uint64_t counts = model.deviceCount.assignments();
    const uint64_t names = model.latestDeviceName.assignments();

    rig.clock->advance(2);
    rig.factory.store->markSeen("p1", std::nullopt, rig.clock->now());  // a later last-seen time
    const uint64_t published = coordinator.state().devices.assignments();
    coordinator.refreshDevices();
    ASSERT_GT(coordinator.state().devices.assignments(), published);
    EXPECT_EQ(model.deviceCount.assignments(), counts);
    EXPECT_EQ(model.latestDeviceName.assignments(), names);

    rig.pairOnlineDevice("p2", "Tab");
    coordinator.refreshDevices();
    EXPECT_EQ(model.deviceCount(), 2);
    EXPECT_EQ(model.latestDeviceName(), "Pixel");
    EXPECT_EQ(model.latestDeviceName.assignments(), names);
}

TEST(OnboardingModel, NetworkReadinessComesFromTheInterfacesDrivers) {
    FakeUSBNetwork machine;  // usb0 on rndis_host, eth0 on e1000e
    machine.addDriver("enx0a1b2c3d4e5f", "ipheth");
    auto listed = [&machine](std::vector<std::string> names) {
        std::vector<InterfaceAddress> addresses;
        int host = 10;
        for (const auto& name : names) {
            addresses.push_back({name, InterfaceAddress::Family::ipv4, true, true, false,
                                 "192.168.50." + std::to_string(host++), "255.255.255.0", false});
        }
        return NetworkInterfaceEnumerator::interfaces(
            NetworkSystem{[addresses] { return addresses; }, machine.sysfsRoot()});
    };
    const struct {
        std::vector<std::string> names;
        bool lan;
        bool usb;
    } cases[] = {
        {{"eth0"}, true, false},
        {{"eth0", "usb0"}, true, true},
        {{"enx0a1b2c3d4e5f"}, true, true},
        {{"usbdock", "iPhone USB"}, true, false},  // names without a tethering driver
        {{}, false, false},
    };
    CoordinatorRig rig;
    auto& coordinator = rig.make();
    OnboardingModel model(coordinator);
    for (const auto& c : cases) {
        rig.interfaces = listed(c.names);
        coordinator.refreshInterfaces();
        EXPECT_EQ(model.hasLANNetwork(), c.lan) << ::testing::PrintToString(c.names);
        EXPECT_EQ(model.hasUSBNetwork(), c.usb) << ::testing::PrintToString(c.names);
        // A fresh model reads the same at creation.
        OnboardingModel fresh(coordinator);
        EXPECT_EQ(fresh.hasUSBNetwork(), c.usb) << ::testing::PrintToString(c.names);
    }
}

TEST(OnboardingModel, TheAgentCountsAsInstalledOnlyWithBothItsFiles) {
    const struct {
        bool plist;
        bool mirror;
        bool installed;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        CoordinatorRig rig;
        rig.preLogin->status.preLoginPlistInstalled = c.plist;
        rig.preLogin->status.sharedMirrorReady = c.mirror;
        auto& coordinator = rig.make();
        coordinator.refreshSystemStatus();
        OnboardingModel model(coordinator);
        EXPECT_EQ(model.preLoginEnabled(), c.installed) << c.plist << c.mirror;
    }
}

TEST(OnboardingModel, FollowsTheCoordinatorWithItsWriteRules) {
    CoordinatorRig rig;
    rig.permissions->trusted = false;
    auto& coordinator = rig.make();
    coordinator.refreshSystemStatus();
    OnboardingModel model(coordinator);
    EXPECT_FALSE(model.axTrusted());
    EXPECT_TRUE(model.foldersAuthorized());  // browsing is allowed until the user says otherwise

    rig.permissions->trusted = true;
    rig.permissions->screenRecording = true;
    rig.mic->status.driverLoaded = true;
    coordinator.refreshSystemStatus();
    EXPECT_TRUE(model.axTrusted());
    EXPECT_TRUE(model.screenRecordingGranted());
    EXPECT_TRUE(model.wirelessMicInstalled());

    coordinator.setAllowRemoteFileBrowsing(false);
    EXPECT_FALSE(model.foldersAuthorized());
    coordinator.requestFolderAccess();
    EXPECT_TRUE(model.foldersAuthorized());

    // A busy flag going up and down is assigned each time.
    const uint64_t before = model.wirelessMicBusy.assignments();
    coordinator.installWirelessMicDriver();
    EXPECT_TRUE(model.wirelessMicBusy());
    rig.actor->runPending();
    ASSERT_EQ(rig.mic->pending.size(), 1u);
    rig.mic->pending.front().second({true, "installed", std::nullopt});
    rig.actor->runPending();
    EXPECT_FALSE(model.wirelessMicBusy());
    EXPECT_EQ(model.wirelessMicBusy.assignments(), before + 2);
}

TEST(OnboardingModel, AReleasedModelIsToldNothing) {
    CoordinatorRig rig;
    auto& coordinator = rig.make();
    auto model = std::make_unique<OnboardingModel>(coordinator);
    model.reset();
    rig.permissions->trusted = !rig.permissions->trusted;
    rig.permissions->screenRecording = true;
    rig.pairOnlineDevice("p1", "Pixel");
    coordinator.refreshDevices();
    coordinator.refreshSystemStatus();
    coordinator.setAllowRemoteFileBrowsing(false);
    rig.interfaces.clear();
    coordinator.refreshInterfaces();
    SUCCEED();  // under the address sanitizer a late delivery would have touched freed memory
}

}  // namespace
}  // namespace tavlin
