#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/enum_support.h"
#include "kit/json_model.h"

namespace tavlin {

// The system actions the phone can ask for. The raw value, not the case name, is the wire word; parsing is
// exact and case-sensitive (callers that accept other cases normalise first).
enum class SystemActionKind : uint8_t {
    missionControl,
    appExpose,
    showDesktop,
    launchpad,
    stageManager,
    controlCenter,
    notificationShow,
    notificationHide,
    spaceLeft,
    spaceRight,
    appSwitch,
    shakeCursor,
    windowClose,
    winCloseAll,
    windowMinimize,
    windowFullscreen,
    windowTile,
    windowBegin,
    windowEnd,
    releaseAll,
    volumeUp,
    volumeDown,
    volumeMute,
    volumeSet,
    lockScreen,
    sleep,
    keyCombo,
    openApp,
    paste,
    siri,
    micStart,
    micStop,
    micStatus,
    micInstall,
    camStart,
    camStop,
    camStatus,
    camInstall,
};

template <>
struct EnumInfo<SystemActionKind> {
    using K = SystemActionKind;
    static constexpr std::array all = {
        K::missionControl, K::appExpose,     K::showDesktop,      K::launchpad,
        K::stageManager,   K::controlCenter, K::notificationShow, K::notificationHide,
        K::spaceLeft,      K::spaceRight,    K::appSwitch,        K::shakeCursor,
        K::windowClose,    K::winCloseAll,   K::windowMinimize,   K::windowFullscreen,
        K::windowTile,     K::windowBegin,   K::windowEnd,        K::releaseAll,
        K::volumeUp,       K::volumeDown,    K::volumeMute,       K::volumeSet,
        K::lockScreen,     K::sleep,         K::keyCombo,         K::openApp,
        K::paste,          K::siri,          K::micStart,         K::micStop,
        K::micStatus,      K::micInstall,    K::camStart,         K::camStop,
        K::camStatus,      K::camInstall,
    };
    static constexpr std::array<std::string_view, 38> raw = {
        "mission",    "appexpose",     "desktop",    "launchpad",   "stage_manager", "controlcenter",
        "notif_show", "notif_hide",    "space_left", "space_right", "appswitch",     "shake",
        "win_close",  "win_close_all", "win_min",    "win_full",    "win_tile",      "win_begin",
        "win_end",    "release_all",   "vol_up",     "vol_down",    "vol_mute",      "vol_set",
        "lock",       "sleep",         "key",        "open",        "paste",         "siri",
        "mic_start",  "mic_stop",      "mic_status", "mic_install", "cam_start",     "cam_stop",
        "cam_status", "cam_install",
    };
};

// The body of a command request: an action with an optional text and an optional number.
struct SystemActionRequest {
    SystemActionKind action = SystemActionKind::missionControl;
    std::optional<std::string> argument;
    std::optional<double> value;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("action", &SystemActionRequest::action),
            field("argument", &SystemActionRequest::argument),
            field("value", &SystemActionRequest::value),
        };
    }
    bool operator==(const SystemActionRequest& other) const { return modelEqual(*this, other); }
};

// Output volume (0 to 1) and mute state.
struct VolumeStatus {
    bool ok = false;
    double volume = 0;
    bool muted = false;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &VolumeStatus::ok),
            field("volume", &VolumeStatus::volume),
            field("muted", &VolumeStatus::muted),
            field("error", &VolumeStatus::error),
        };
    }
    bool operator==(const VolumeStatus& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin
