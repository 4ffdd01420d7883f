#include "TavlinMac/ui/design/status_appearance.h"

#include <algorithm>

#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {

namespace {

const MacPairedDevice* firstOnline(const std::vector<MacPairedDevice>& devices) {
    auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.isOnline; });
    return it == devices.end() ? nullptr : &*it;
}

StatusAppearance symbolRow(std::string symbol, StatusTint tint, std::string tooltipKey) {
    StatusAppearance a;
    a.symbol = std::move(symbol);
    a.tint = tint;
    a.tooltipKey = std::move(tooltipKey);
    return a;
}

// Live media and recent sensitive access outrank the connection state.
std::optional<StatusAppearance> activityRow(const StatusAppearanceInput& in) {
    if (in.wirelessCameraStreaming)
        return symbolRow("video.fill", StatusTint::orange, "menu.tooltip.cam_active");
    if (in.wirelessMicActive) return symbolRow("mic.fill", StatusTint::orange, "menu.tooltip.mic_active");
    if (!in.recentSensitiveActivity) return std::nullopt;
    switch (*in.recentSensitiveActivity) {
        case RemoteSensitiveActivityKind::screenshot:
            return symbolRow("camera.viewfinder", StatusTint::blue, "menu.tooltip.screenshot_recent");
        case RemoteSensitiveActivityKind::fileAccess:
            return symbolRow("folder.badge.person.crop", StatusTint::teal, "menu.tooltip.file_recent");
        case RemoteSensitiveActivityKind::fileUpload:
            return symbolRow("arrow.down.doc.fill", StatusTint::green, "menu.tooltip.upload_recent");
        case RemoteSensitiveActivityKind::wirelessCamera:
            return symbolRow("video.fill", StatusTint::orange, "menu.tooltip.cam_active");
    }
    return std::nullopt;
}

}  // namespace

StatusAppearance statusAppearance(const StatusAppearanceInput& in) {
    if (in.hasCoordinator) {
        if (auto row = activityRow(in)) return *row;
    }
    StatusAppearance a;
    const MacPairedDevice* online = firstOnline(in.devices);
    if (!in.hasCoordinator) {
        a.tooltipKey = "menu.tooltip.ready";
        return a;
    }
    a.warning = !in.axTrusted;
    if (in.isRunning) {
        a.connected = in.hasActiveTransport || online != nullptr;
    } else {
        // A paused service shows dimmed unless the warning badge has to be seen.
        a.alpha = a.warning ? 1.0 : 0.45;
    }
    if (!in.axTrusted) {
        a.tooltipKey = "menu.tooltip.permission_needed";
    } else if (!in.isRunning) {
        a.tooltipKey = "menu.tooltip.paused";
    } else if (online) {
        a.tooltipKey = "menu.tooltip.connected_format";
        a.tooltipArgument = online->name;
    } else {
        a.tooltipKey = "menu.tooltip.ready";
    }
    return a;
}

std::string onlineDeviceKey(const std::vector<MacPairedDevice>& devices) {
    const MacPairedDevice* online = firstOnline(devices);
    return online ? "1:" + online->name : "0";
}

}  // namespace tavlin
