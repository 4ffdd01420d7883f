// The status item's appearance as a function of the coordinator's state.
#include "TavlinMac/ui/design/status_appearance.h"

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
         StatusAppearance{
             .symbol = "video.fill", .tint = StatusTint::orange, .tooltipKey = "menu.tooltip.cam_active"}},
        {"microphone", with([](auto& in) { in.wirelessMicActive = true; }),
         StatusAppearance{
             .symbol = "mic.fill", .tint = StatusTint::orange, .tooltipKey = "menu.tooltip.mic_active"}},
        {"microphone wins over a recent upload", with([](auto& in) {
             in.wirelessMicActive = true;
             in.recentSensitiveActivity = K::fileUpload;
         }),
         StatusAppearance{
             .symbol = "mic.fill", .tint = StatusTint::orange, .tooltipKey = "menu.tooltip.mic_active"}},
        {"recent upload", with([](auto& in) { in.recentSensitiveActivity = K::fileUpload; }),
         StatusAppearance{.symbol = "arrow.down.doc.fill",
                          .tint = StatusTint::green,
                          .tooltipKey = "menu.tooltip.upload_recent"}},
        {"recent screenshot", with([](auto& in) { in.recentSensitiveActivity = K::screenshot; }),
         StatusAppearance{.symbol = "camera.viewfinder",
                          .tint = StatusTint::blue,
                          .tooltipKey = "menu.tooltip.screenshot_recent"}},
        {"recent file access", with([](auto& in) { in.recentSensitiveActivity = K::fileAccess; }),
         StatusAppearance{.symbol = "folder.badge.person.crop",
                          .tint = StatusTint::teal,
                          .tooltipKey = "menu.tooltip.file_recent"}},
        {"recent camera use", with([](auto& in) { in.recentSensitiveActivity = K::wirelessCamera; }),
         StatusAppearance{
             .symbol = "video.fill", .tint = StatusTint::orange, .tooltipKey = "menu.tooltip.cam_active"}},
        {"recent activity wins even when paused without trust", with([](auto& in) {
             in.recentSensitiveActivity = K::screenshot;
             in.isRunning = in.axTrusted = false;
         }),
         StatusAppearance{.symbol = "camera.viewfinder",
                          .tint = StatusTint::blue,
                          .tooltipKey = "menu.tooltip.screenshot_recent"}},
        {"paused and trusted: dimmed", with([](auto& in) { in.isRunning = false; }),
         StatusAppearance{
             .connected = false, .warning = false, .alpha = 0.45, .tooltipKey = "menu.tooltip.paused"}},
        {"paused without trust: the badge at full alpha",
         with([](auto& in) { in.isRunning = in.axTrusted = false; }),
         StatusAppearance{.connected = false,
                          .warning = true,
                          .alpha = 1.0,
                          .tooltipKey = "menu.tooltip.permission_needed"}},
        {"paused with a device online: not connected", with([](auto& in) {
             in.isRunning = false;
             in.devices = {device("Phone", true)};
         }),
         StatusAppearance{
             .connected = false, .warning = false, .alpha = 0.45, .tooltipKey = "menu.tooltip.paused"}},
        {"running without trust, a device online: the badge", with([](auto& in) {
             in.axTrusted = false;
             in.devices = {device("Phone", true)};
         }),
         StatusAppearance{.connected = true,
                          .warning = true,
                          .alpha = 1.0,
                          .tooltipKey = "menu.tooltip.permission_needed"}},
        {"one device online is named", with([](auto& in) {
             in.devices = {device("Old", false), device("Phone", true)};
         }),
         StatusAppearance{.connected = true,
                          .warning = false,
                          .alpha = 1.0,
                          .tooltipKey = "menu.tooltip.connected_format",
                          .tooltipArgument = "Phone"}},
        {"the first of two online devices is named", with([](auto& in) {
             in.devices = {device("First", true), device("Second", true)};
         }),
         StatusAppearance{.connected = true,
                          .warning = false,
                          .alpha = 1.0,
                          .tooltipKey = "menu.tooltip.connected_format",
                          .tooltipArgument = "First"}},
        {"an active transport without a device online", with([](auto& in) {
             in.hasActiveTransport = true;
             in.devices = {device("Old", false)};
         }),
         StatusAppearance{
             .connected = true, .warning = false, .alpha = 1.0, .tooltipKey = "menu.tooltip.ready"}},
        {"running, nobody there", base,
         StatusAppearance{
             .connected = false, .warning = false, .alpha = 1.0, .tooltipKey = "menu.tooltip.ready"}},
        {"no coordinator: ready whatever else is set", with([](auto& in) {
             in.hasCoordinator = false;
             in.wirelessCameraStreaming = true;
             in.axTrusted = false;
             in.devices = {device("Phone", true)};
         }),
         StatusAppearance{
             .connected = false, .warning = false, .alpha = 1.0, .tooltipKey = "menu.tooltip.ready"}},
    };
    for (const auto& c : cases) {
        const auto got = statusAppearance(c.input);
        EXPECT_EQ(got, c.expected) << c.what << ": got symbol " << got.symbol.value_or("-") << " key "
                                   << got.tooltipKey << " alpha " << got.alpha << " connected "
                                   << got.connected << " warning " << got.warning;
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
