// The status item's appearance as a function of the coordinator's state.
#include "TavlinMac/ui/status_appearance.h"

#include <gtest/gtest.h>

#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {
namespace {

MacPairedDevice device(std::string name, bool online, double lastSeen = 0) {
    MacPairedDevice d;
    d.id = name;
    d.name = std::move(name);
    d.isOnline = online;
    d.lastSeen = lastSeen;
    return d;
}

StatusAppearance symbol(std::string name, StatusTint tint, std::string key) {
    StatusAppearance a;
    a.symbol = std::move(name);
    a.tint = tint;
    a.tooltipKey = std::move(key);
    return a;
}

StatusAppearance drawn(bool connected, bool warning, double alpha, std::string key,
                       std::optional<std::string> argument = std::nullopt) {
    StatusAppearance a;
    a.connected = connected;
    a.warning = warning;
    a.alpha = alpha;
    a.tooltipKey = std::move(key);
    a.tooltipArgument = std::move(argument);
    return a;
}

TEST(StatusAppearance, Table) {
    using K = RemoteSensitiveActivityKind;
    StatusAppearanceInput base;
    base.hasCoordinator = true;
    base.axTrusted = true;
    base.isRunning = true;
    auto with = [&](auto change) {
        StatusAppearanceInput in = base;
        change(in);
        return in;
    };
    struct Case {
        const char* what;
        StatusAppearanceInput input;
        StatusAppearance expected;
    };
    const Case cases[] = {
        {"camera wins over microphone",
         with([](auto& in) { in.wirelessCameraStreaming = in.wirelessMicActive = true; }),
         symbol("video.fill", StatusTint::orange, "menu.tooltip.cam_active")},
        {"microphone", with([](auto& in) { in.wirelessMicActive = true; }),
         symbol("mic.fill", StatusTint::orange, "menu.tooltip.mic_active")},
        {"microphone wins over a recent upload",
         with([](auto& in) {
             in.wirelessMicActive = true;
             in.recentSensitiveActivity = K::fileUpload;
         }),
         symbol("mic.fill", StatusTint::orange, "menu.tooltip.mic_active")},
        {"recent upload", with([](auto& in) { in.recentSensitiveActivity = K::fileUpload; }),
         symbol("arrow.down.doc.fill", StatusTint::green, "menu.tooltip.upload_recent")},
        {"recent screenshot", with([](auto& in) { in.recentSensitiveActivity = K::screenshot; }),
         symbol("camera.viewfinder", StatusTint::blue, "menu.tooltip.screenshot_recent")},
        {"recent file access", with([](auto& in) { in.recentSensitiveActivity = K::fileAccess; }),
         symbol("folder.badge.person.crop", StatusTint::teal, "menu.tooltip.file_recent")},
        {"recent camera use", with([](auto& in) { in.recentSensitiveActivity = K::wirelessCamera; }),
         symbol("video.fill", StatusTint::orange, "menu.tooltip.cam_active")},
        {"recent activity wins even when paused without trust",
         with([](auto& in) {
             in.recentSensitiveActivity = K::screenshot;
             in.isRunning = in.axTrusted = false;
         }),
         symbol("camera.viewfinder", StatusTint::blue, "menu.tooltip.screenshot_recent")},
        {"paused and trusted: dimmed", with([](auto& in) { in.isRunning = false; }),
         drawn(false, false, 0.45, "menu.tooltip.paused")},
        {"paused without trust: the badge at full alpha",
         with([](auto& in) { in.isRunning = in.axTrusted = false; }),
         drawn(false, true, 1.0, "menu.tooltip.permission_needed")},
        {"paused with a device online: not connected",
         with([](auto& in) {
             in.isRunning = false;
             in.devices = {device("Phone", true)};
         }),
         drawn(false, false, 0.45, "menu.tooltip.paused")},
        {"running without trust, a device online: the badge",
         with([](auto& in) {
             in.axTrusted = false;
             in.devices = {device("Phone", true)};
         }),
         drawn(true, true, 1.0, "menu.tooltip.permission_needed")},
        {"one device online is named",
         with([](auto& in) { in.devices = {device("Old", false), device("Phone", true)}; }),
         drawn(true, false, 1.0, "menu.tooltip.connected_format", "Phone")},
        {"the first of two online devices is named",
         with([](auto& in) { in.devices = {device("First", true), device("Second", true)}; }),
         drawn(true, false, 1.0, "menu.tooltip.connected_format", "First")},
        {"an active transport without a device online",
         with([](auto& in) {
             in.hasActiveTransport = true;
             in.devices = {device("Old", false)};
         }),
         drawn(true, false, 1.0, "menu.tooltip.ready")},
        {"running, nobody there", base, drawn(false, false, 1.0, "menu.tooltip.ready")},
        {"no coordinator: ready whatever else is set",
         with([](auto& in) {
             in.hasCoordinator = false;
             in.wirelessCameraStreaming = true;
             in.axTrusted = false;
             in.devices = {device("Phone", true)};
         }),
         drawn(false, false, 1.0, "menu.tooltip.ready")},
    };
    for (const auto& c : cases) {
        const auto got = statusAppearance(c.input);
        EXPECT_EQ(got, c.expected) << c.what << ": got symbol " << got.symbol.value_or("-") << " key "
                                   << got.tooltipKey << " alpha " << got.alpha << " connected " << got.connected
                                   << " warning " << got.warning;
    }
}

TEST(StatusAppearance, OnlineDeviceKeyIgnoresTimeStamps) {
    EXPECT_EQ(onlineDeviceKey({}), "0");
    EXPECT_EQ(onlineDeviceKey({device("A", false), device("B", false)}), "0");
    EXPECT_EQ(onlineDeviceKey({device("A", false), device("B", true), device("C", true)}), "1:B");
    EXPECT_EQ(onlineDeviceKey({device("B", true, 10)}), onlineDeviceKey({device("B", true, 99)}));
}

}  // namespace
}  // namespace tavlin
