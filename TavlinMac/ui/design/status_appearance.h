#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"

namespace tavlin {

enum class RemoteSensitiveActivityKind : uint8_t;

// The colours a status symbol is tinted with.
enum class StatusTint { orange, blue, teal, green };

// What the status item shows, as a pure function of the coordinator's published values.
struct StatusAppearanceInput {
    bool hasCoordinator = false;
    bool axTrusted = false;
    bool isRunning = false;
    bool hasActiveTransport = false;
    std::vector<MacPairedDevice> devices;
    bool wirelessMicActive = false;
    bool wirelessCameraStreaming = false;
    std::optional<RemoteSensitiveActivityKind> recentSensitiveActivity;
};

struct StatusAppearance {
    // A bundled symbol tinted with `tint`; none draws the state icon from `connected` and `warning`.
    std::optional<std::string> symbol = std::nullopt;
    StatusTint tint = StatusTint::orange;
    bool connected = false;
    bool warning = false;
    double alpha = 1.0;
    std::string tooltipKey = {};
    std::optional<std::string> tooltipArgument = std::nullopt;

    bool operator==(const StatusAppearance&) const = default;
};

StatusAppearance statusAppearance(const StatusAppearanceInput& input);

// "1:" and the first online device's name, or "0" when none is online: what the icon depends on in
// a device list, so updates of time stamps alone do not redraw it.
std::string onlineDeviceKey(const std::vector<MacPairedDevice>& devices);

}  // namespace tavlin
