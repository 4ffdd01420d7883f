#include "TavlinMac/injection/keyboard_actions.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/injection/shortcut_counterparts.h"
#include "TavlinMac/injection/uptime.h"
#include "base/strings.h"
#include "platform/media_keys.h"

namespace tavlin {

namespace {

// The switcher's modifier and the one that turns its direction.
constexpr uint64_t switcherFlag = EventFlags::option;
constexpr uint64_t switcherBackFlags = EventFlags::option | EventFlags::shift;

constexpr double switcherPressPause = 0.006;
constexpr double keyPause = 0.004;
constexpr double shiftPause = 0.003;
constexpr double stepPause = 0.015;
constexpr double wheelPause = 0.014;

constexpr int32_t cmdWheelDelta = 90;
constexpr int32_t webCanvasWheelDelta = 80;
constexpr int32_t nativeMapWheelDelta = 120;

}  // namespace

KeyboardActions::KeyboardActions(InjectionEngineCore& engine) : engine_(engine) {}

void KeyboardActions::pause(double seconds) {
    engine_.clock()->sleep(seconds);
}

void KeyboardActions::postKey(EventType type, uint16_t keyCode, uint64_t flags, double pauseAfter) {
    KeyEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.tap = EventTap::hid;
    engine_.poster()->post(event);
    if (pauseAfter > 0) pause(pauseAfter);
}

void KeyboardActions::postKeyCombo(const std::string& spec, int repeatCount) {
    engine_.hooks().keys->postKeyCombo(spec, repeatCount);
}

// ---- App switcher ----

void KeyboardActions::quickAppSwitch(bool forward) {
    if (appSwitchHeld_) {
        releaseAppSwitcher();
        pause(switcherPressPause);
    }
    // One complete Alt-Tab (with Shift backwards) as any key combination goes out, which lets the
    // switcher's modifiers go while Tab is still down: released after Tab, they may reach the front
    // client instead of the window manager's switcher, and the switch never commits.
    postKeyCombo(forward ? "opt+tab" : "opt+shift+tab", 1);
}

void KeyboardActions::holdAppSwitch(bool forward, int steps) {
    if (!appSwitchHeld_) {
        postKey(EventType::flagsChanged, optionKey, switcherFlag, switcherPressPause);
        appSwitchHeld_ = true;
    }
    const int n = std::clamp(steps, 1, maxRepeat);
    for (int i = 0; i < n; ++i) {
        if (forward) {
            postKey(EventType::keyDown, tabKey, switcherFlag, keyPause);
            postKey(EventType::keyUp, tabKey, switcherFlag);
        } else {
            postKey(EventType::flagsChanged, shiftKey, switcherBackFlags, shiftPause);
            postKey(EventType::keyDown, tabKey, switcherBackFlags, keyPause);
            postKey(EventType::keyUp, tabKey, switcherBackFlags, shiftPause);
            postKey(EventType::flagsChanged, shiftKey, switcherFlag);
        }
        if (n != 1) pause(stepPause);
    }
    cancelWatchdog();
    // The key queue goes before this object does, so the watchdog never outlives it.
    appSwitchWatchdog_ = engine_.afterOnKeyLane(appSwitchWatchdogDelay, [this] { appSwitchWatchdogFired(); });
}

void KeyboardActions::appSwitchWatchdogFired() {
    releaseAppSwitcher();
}

void KeyboardActions::cancelWatchdog() {
    if (appSwitchWatchdog_) appSwitchWatchdog_->cancel();
    appSwitchWatchdog_.reset();
}

void KeyboardActions::cancelAppSwitch() {
    cancelWatchdog();
    if (!appSwitchHeld_) return;
    postKey(EventType::keyDown, escapeKey, switcherFlag, keyPause);
    postKey(EventType::keyUp, escapeKey, switcherFlag, keyPause);
    appSwitchHeld_ = false;
    postKey(EventType::flagsChanged, optionKey, 0);
}

void KeyboardActions::releaseAppSwitcher() {
    cancelWatchdog();
    if (!appSwitchHeld_) return;
    appSwitchHeld_ = false;
    postKey(EventType::flagsChanged, optionKey, 0);
}

// ---- Media keys ----

void KeyboardActions::postMediaKey(int keyType, int repeatCount) {
    postMediaKeyPresses(*engine_.poster(), keyType, std::clamp(repeatCount, 1, maxRepeat));
}

// ---- Zoom ----

void KeyboardActions::ctrlWheelZoom(bool zoomIn, int count) {
    const int n = std::clamp(count, 1, maxRepeat);
    for (int i = 0; i < n; ++i) {
        ScrollEvent event;
        event.units = ScrollUnit::line;
        event.wheel1 = zoomIn ? 1 : -1;
        event.wheel2 = 0;
        event.isContinuous = false;
        event.flags = EventFlags::control;
        event.tap = EventTap::session;
        engine_.poster()->post(event);
        if (i + 1 < n) pause(wheelPause);
    }
}

void KeyboardActions::ctrlWheelRule(bool zoomIn, const std::string& spec, int repeatCount) {
    if (engine_.systemScrollZoomEnabled()) {
        postKeyCombo(spec, repeatCount);
    } else {
        ctrlWheelZoom(zoomIn, repeatCount);
    }
}

void KeyboardActions::performZoom(bool zoomIn, int repeatCount) {
    const std::string spec = zoomIn ? "cmd+=" : "cmd+-";
    const int32_t d = zoomIn ? 1 : -1;
    auto wheel = [&](int32_t delta, uint64_t flags) {
        engine_.postZoomWheelSteps(delta * d, flags, repeatCount);
    };

    const std::optional<RunningApplication> front = engine_.workspace()->frontmostApplication();
    if (!front || front->pid <= 0 || front->pid == InjectionEngineCore::ownPID()) {
        postKeyCombo(spec, repeatCount);
        return;
    }
    const int32_t pid = front->pid;
    const std::string title = frontWindowTitle(pid).value_or("");
    // No application here is a tablet application.
    constexpr bool isDesignedForIPad = false;

    // What the pointer was last seen over, when that is recent and in this application.
    const TimedSurfaceSnapshot hint = engine_.hooks().surfaceProbe->latestSurfaceSnapshot();
    const uint64_t nowNs = uptimeNs(*engine_.clock());
    const bool usable = hint.updatedNs != 0 && hint.updatedNs <= nowNs &&
                        nowNs - hint.updatedNs < surfaceHintMaxAgeNs &&
                        (hint.snapshot.pid == 0 || hint.snapshot.pid == pid);
    if (usable && hint.snapshot.surface == CursorSurfaceKind::webCanvas) {
        if (engine_.systemScrollZoomEnabled()) {
            postKeyCombo(spec, repeatCount);
        } else {
            wheel(webCanvasWheelDelta, EventFlags::control);
        }
        return;
    }
    if (usable && hint.snapshot.surface == CursorSurfaceKind::nativeMap) {
        wheel(nativeMapWheelDelta, 0);
        return;
    }

    const AppBehaviorProfile profile =
        AppCompatibilityEngine::profile(front->identifier, front->name, title, isDesignedForIPad);
    switch (profile.zoom) {
        case ZoomBehaviorPolicy::cmdContinuousWheel:
            wheel(cmdWheelDelta, EventFlags::command);
            return;
        case ZoomBehaviorPolicy::none:
            return;
        case ZoomBehaviorPolicy::optContinuousWheel:
            wheel(cmdWheelDelta, EventFlags::option);
            return;
        default:
            break;
    }

    // The menus are only looked up here; walking them is slow and happens off this lane.
    const std::optional<AppMenuCapabilities> caps = engine_.hooks().menus->menuCapabilities(pid, title);
    if (!caps) engine_.warmMenuCache(pid, title);
    const std::optional<std::string> menuSpec =
        caps ? (zoomIn ? caps->zoomInSpec : caps->zoomOutSpec) : std::nullopt;
    if (menuSpec && !menuSpec->empty()) {
        postKeyCombo(*menuSpec, repeatCount);
    } else if (profile.zoom == ZoomBehaviorPolicy::ctrlLineWheelSafe ||
               (profile.family == MacToolkitFamily::qt && caps && caps->menuAvailable)) {
        ctrlWheelRule(zoomIn, spec, repeatCount);
    } else if (profile.family == MacToolkitFamily::creativeCanvas) {
        wheel(cmdWheelDelta, EventFlags::command);
    } else {
        postKeyCombo(spec, repeatCount);
    }
}

// ---- Back and forward ----

void KeyboardActions::performHorizontalNav(bool back) {
    const std::optional<RunningApplication> front = engine_.workspace()->frontmostApplication();
    const int32_t pid = front ? front->pid : 0;
    const std::string bundle = front ? asciiLowercased(front->identifier) : std::string();
    const std::string name = front ? asciiLowercased(front->name) : std::string();
    const std::string title = pid >= 1 ? frontWindowTitle(pid).value_or("") : std::string();
    constexpr bool isDesignedForIPad = false;

    if (pid >= 1 && isQuickLookFront(bundle, pid)) {
        postKeyCombo(back ? "left" : "right", 1);
        return;
    }
    const AppBehaviorProfile profile =
        AppCompatibilityEngine::profile(bundle, name, title, isDesignedForIPad);

    std::optional<AppMenuCapabilities> caps;
    if (pid >= 1 && pid != InjectionEngineCore::ownPID()) {
        caps = engine_.hooks().menus->menuCapabilities(pid, title);
        if (!caps) engine_.warmMenuCache(pid, title);
    }

    const std::string_view slideKey = back ? "pageup" : "pagedown";
    if (std::holds_alternative<HorizontalNavPolicy::presentationSlides>(profile.horizontalNav.value) ||
        isPresentationApp(bundle, name, title) || (caps && caps->hasSlideShowMenu)) {
        postKeyCombo(std::string(slideKey), 1);
        return;
    }
    std::visit(
        [&](const auto& policy) {
            using Policy = std::decay_t<decltype(policy)>;
            if constexpr (std::is_same_v<Policy, HorizontalNavPolicy::arrowKeys>) {
                postKeyCombo(back ? "left" : "right", 1);
            } else if constexpr (std::is_same_v<Policy, HorizontalNavPolicy::menuDiscoveredOrShortcut>) {
                const std::optional<std::string> menuSpec =
                    caps ? (back ? caps->navBackSpec : caps->navForwardSpec) : std::nullopt;
                const std::string& shortcut = back ? policy.back : policy.forward;
                // A menu item's key is the application's own; the profile's is a convention to map.
                if (menuSpec && !menuSpec->empty()) {
                    postKeyCombo(*menuSpec, 1);
                } else if (!shortcut.empty()) {
                    postKeyCombo(shortcutForLinux(shortcut, [&] { return profile.isTerminalEmulator; }), 1);
                }
            }
        },
        profile.horizontalNav.value);
}

// ---- Probes ----

bool KeyboardActions::isQuickLookFront(std::string_view lowerCasedBundleID, int32_t /*frontPID*/) {
    // A preview window owned by another process would show in the window list, which X11 cannot give
    // with owners' names and layers; the identifier is all there is to go by.
    return containsAny(lowerCasedBundleID, {"quicklook", "qlmanage"});
}

bool KeyboardActions::isPresentationApp(std::string_view bundleID, std::string_view appName,
                                        std::string_view windowTitle) {
    const std::string b = asciiLowercased(bundleID);
    const std::string n = asciiLowercased(appName);
    if (isOneOf(b, {"com.apple.keynote", "com.apple.iwork.keynote", "com.microsoft.powerpoint",
                    "libreoffice-impress", "org.libreoffice.libreoffice.impress"}) ||
        containsAny(n, {"keynote", "讲演", "powerpoint"}))
        return true;
    // Office programs with one window kind for every document: the title tells.
    if (isOneOf(b, {"com.kingsoft.wpsoffice.mac", "com.kingsoft.wpsoffice.mac.global",
                    "onlyoffice-desktopeditors", "org.onlyoffice.desktopeditors"}) ||
        containsAny(n, {"wps"}))
        return AppCompatibilityEngine::titleSuggestsPresentation(asciiLowercased(windowTitle));
    return false;
}

std::optional<std::string> KeyboardActions::frontWindowTitle(int32_t pid) {
    return engine_.probes().frontWindowTitle(pid);
}

}  // namespace tavlin
