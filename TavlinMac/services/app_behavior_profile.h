#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kit/enum_support.h"

namespace tavlin {

// Toolkit or kind of an application.
enum class MacToolkitFamily : uint8_t {
    appKit,
    iWork,
    catalyst,
    browser,
    electron,
    qt,
    jvm,
    terminal,
    creativeCanvas,
    mediaPlayer,
    gameOrRemote
};

// How scroll samples are delivered.
enum class ScrollBehaviorPolicy : uint8_t {
    nativePhased2D,
    webProtected,
    webCanvas360,
    nativeMap360,
    discreteLineWheel
};

// How one zoom step is delivered.
enum class ZoomBehaviorPolicy : uint8_t {
    menuDiscoveredOrCmdPlus,
    ctrlLineWheelSafe,
    cmdContinuousWheel,
    optContinuousWheel,
    nativeMapWheel,
    webCanvasCtrlWheel,
    none
};

// The key a typed line break becomes.
enum class NewlineBehavior : uint8_t { shiftReturn, optionReturn, plainReturn };

template <>
struct EnumInfo<MacToolkitFamily> {
    using E = MacToolkitFamily;
    static constexpr std::array all{E::appKit,         E::iWork,       E::catalyst,    E::browser,
                                    E::electron,       E::qt,          E::jvm,         E::terminal,
                                    E::creativeCanvas, E::mediaPlayer, E::gameOrRemote};
    static constexpr std::array<std::string_view, 11> raw{
        "appKit", "iWork",    "catalyst",       "browser",     "electron",    "qt",
        "jvm",    "terminal", "creativeCanvas", "mediaPlayer", "gameOrRemote"};
};

template <>
struct EnumInfo<ScrollBehaviorPolicy> {
    using E = ScrollBehaviorPolicy;
    static constexpr std::array all{E::nativePhased2D, E::webProtected, E::webCanvas360, E::nativeMap360,
                                    E::discreteLineWheel};
    static constexpr std::array<std::string_view, 5> raw{"nativePhased2D", "webProtected", "webCanvas360",
                                                         "nativeMap360", "discreteLineWheel"};
};

template <>
struct EnumInfo<ZoomBehaviorPolicy> {
    using E = ZoomBehaviorPolicy;
    static constexpr std::array all{E::menuDiscoveredOrCmdPlus,
                                    E::ctrlLineWheelSafe,
                                    E::cmdContinuousWheel,
                                    E::optContinuousWheel,
                                    E::nativeMapWheel,
                                    E::webCanvasCtrlWheel,
                                    E::none};
    static constexpr std::array<std::string_view, 7> raw{"menuDiscoveredOrCmdPlus",
                                                         "ctrlLineWheelSafe",
                                                         "cmdContinuousWheel",
                                                         "optContinuousWheel",
                                                         "nativeMapWheel",
                                                         "webCanvasCtrlWheel",
                                                         "none"};
};

template <>
struct EnumInfo<NewlineBehavior> {
    using E = NewlineBehavior;
    static constexpr std::array all{E::shiftReturn, E::optionReturn, E::plainReturn};
    static constexpr std::array<std::string_view, 3> raw{"shiftReturn", "optionReturn", "plainReturn"};
};

// How back and forward are delivered.
struct HorizontalNavPolicy {
    // The application's own menu items, else these shortcut specs; an empty spec means no fallback.
    struct menuDiscoveredOrShortcut {
        std::string back;
        std::string forward;
        bool operator==(const menuDiscoveredOrShortcut&) const = default;
    };
    struct presentationSlides {
        bool operator==(const presentationSlides&) const = default;
    };
    struct arrowKeys {
        bool operator==(const arrowKeys&) const = default;
    };
    struct disabled {
        bool operator==(const disabled&) const = default;
    };

    std::variant<menuDiscoveredOrShortcut, presentationSlides, arrowKeys, disabled> value;

    bool operator==(const HorizontalNavPolicy&) const = default;
};

// How input is adapted to one application.
struct AppBehaviorProfile {
    MacToolkitFamily family = MacToolkitFamily::appKit;
    ScrollBehaviorPolicy scroll = ScrollBehaviorPolicy::nativePhased2D;
    ZoomBehaviorPolicy zoom = ZoomBehaviorPolicy::menuDiscoveredOrCmdPlus;
    HorizontalNavPolicy horizontalNav;
    NewlineBehavior newline = NewlineBehavior::plainReturn;
    bool isTerminalEmulator = false;
    bool prefersRelativeMouseWhenLocked = false;
    bool isImageViewer = false;

    bool operator==(const AppBehaviorProfile&) const = default;
};

// What menu discovery found in the front application's menus.
struct AppMenuCapabilities {
    std::optional<std::string> zoomInSpec;
    std::optional<std::string> zoomOutSpec;
    std::optional<std::string> navBackSpec;
    std::optional<std::string> navForwardSpec;
    bool hasSlideShowMenu = false;
    bool menuAvailable = false;

    bool operator==(const AppMenuCapabilities&) const = default;
};

}  // namespace tavlin
