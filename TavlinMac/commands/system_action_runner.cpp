#include "TavlinMac/commands/system_action_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_set>
#include <utility>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/services/front_app_monitor.h"
#include "TavlinMac/system_controls/control_replies.h"
#include "base/strings.h"
#include "kit/models_pairing.h"
#include "kit/models_status.h"

namespace tavlin {

namespace {

constexpr double defaultVolumeStep = 0.0625;

HTTPResponse statusReply(bool ok, std::optional<std::string> message, std::optional<std::string> error) {
    return jsonResponse(200, SimpleStatusResponse{ok, std::move(message), std::move(error)});
}

HTTPResponse bridgeReply(const BridgeResult& result) {
    return statusReply(result.ok, result.message, result.error);
}

// The count of `value`: finite values are clamped and truncated, anything else is the default.
int countOf(const SystemActionRequest& request, int fallback, int lo, int hi) {
    return clampedCount(request.value, false, fallback, lo, hi);
}

bool isFinite(const std::optional<double>& value) {
    return value && std::isfinite(*value);
}

HTTPResponse siriReply(const CommandContext& context, const SystemActionRequest& request) {
    const std::string mode = asciiLowercased(request.argument.value_or("start"));
    if (mode == "end" || mode == "stop") {
        if (context.hooks.stopSiriMonitor) context.hooks.stopSiriMonitor(true);
        context.bridges->micEndSiriIfIdle();
        return statusReply(true, std::string("siri_mic_stopped"), std::nullopt);
    }
    const BridgeResult mic = context.bridges->micStartSiri();
    // The assistant picks its input device when it opens; give the switch a moment to land.
    if (mic.ok) std::this_thread::sleep_for(std::chrono::milliseconds(80));
    const SystemActionOutcome opened = context.systemInterface->openSiri();
    if (opened.ok) {
        if (context.hooks.startSiriMonitor) context.hooks.startSiriMonitor();
    } else if (mic.ok) {
        context.bridges->micEndSiriIfIdle();
    }
    std::string word;
    if (mic.ok) {
        word = context.bridges->micDriverNeedsUpdate() ? "siri_driver_update" : "siri_mic_ready";
    } else {
        word = mic.message == std::optional<std::string>("driver_reloading") ? "siri_driver_reloading"
                                                                             : "siri_no_driver";
    }
    return statusReply(opened.ok, std::move(word), opened.error);
}

HTTPResponse keyComboReply(const CommandContext& context, const SystemActionRequest& request) {
    if (!request.argument || request.argument->empty()) return errorReply(400, "missing key spec");
    const std::string& spec = *request.argument;
    // Typing goes only over the encrypted channel while the session is locked or secure.
    if (specTypesCharacter(spec) && context.engine->sessionSecurityState().isRestricted()) {
        return errorReply(403, "encrypted_udp_required");
    }
    context.engine->keyCombo(spec, countOf(request, 1, 1, 60));
    if (isEscapeKey(spec) && context.hooks.restartSiriMonitor) context.hooks.restartSiriMonitor();
    return okReply();
}

HTTPResponse camStopReply(const CommandContext& context, const SystemActionRequest& request) {
    const std::string word = asciiLowercased(request.argument.value_or(""));
    if (word == "disable" || word == "1" || word == "true" || word == "off") {
        return bridgeReply(context.bridges->camSetUserDisabled());
    }
    const BridgeResult paused = context.bridges->camPauseForCurrentDemand();
    if (!paused.ok) return bridgeReply(paused);
    return statusReply(true, std::string("stopped_session"), std::nullopt);
}

HTTPResponse micStopReply(const CommandContext& context) {
    const BridgeResult stopped = context.bridges->micStop();
    if (!stopped.ok) return bridgeReply(stopped);
    return statusReply(true, std::string("stopped"), std::nullopt);
}

HTTPResponse stageManagerReply(const CommandContext& context) {
    const std::optional<bool> on = context.systemInterface->toggleStageManager();
    if (!on) return statusReply(false, std::nullopt, std::string("stage_manager_failed"));
    return statusReply(true, std::string(*on ? "stage_manager_on" : "stage_manager_off"), std::nullopt);
}

HTTPResponse openAppReply(const CommandContext& context, const SystemActionRequest& request) {
    if (!request.argument || request.argument->empty()) return errorReply(400, "missing app");
    const HostCallResult launched = context.hooks.launchApp
                                        ? context.hooks.launchApp(*request.argument)
                                        : HostCallResult{false, std::string(unsupportedActionError)};
    return statusReply(launched.ok, std::nullopt, launched.ok ? std::nullopt : launched.error);
}

HTTPResponse notificationHideReply(const CommandContext& context) {
    const SystemActionOutcome hidden = context.systemInterface->notificationCenterHide();
    if (hidden.message == std::optional<std::string>("siri-closed")) {
        if (context.hooks.stopSiriMonitor) context.hooks.stopSiriMonitor(true);
        context.bridges->micEndSiriIfIdle();
    }
    return actionReply(hidden);
}

HTTPResponse shakeReply(const CommandContext& context) {
    const ShakeResult shake = context.engine->shakeCursor();
    return statusReply(true, std::to_string(shake.x) + "," + std::to_string(shake.y), std::nullopt);
}

// Reads the level of a volume set: fraction or percentage, the middle when absent.
double volumeSetLevel(const SystemActionRequest& request) {
    return isFinite(request.value) ? normalizedLevel(*request.value) : 0.5;
}

double volumeStep(const SystemActionRequest& request) {
    return isFinite(request.value) ? std::fabs(*request.value) : defaultVolumeStep;
}

}  // namespace

HTTPResponse actionReply(const SystemActionOutcome& outcome) {
    return statusReply(outcome.ok, outcome.message, outcome.error);
}

HTTPResponse windowBeginReply(const CommandContext& context) {
    const WindowGrabOutcome grab = context.systemInterface->winBegin();
    WindowBeginResponse reply;
    reply.ok = grab.ok;
    reply.canMove = grab.movable;
    reply.canResize = grab.resizable;
    reply.appName = context.frontApp ? context.frontApp->currentSnapshot().name : std::string();
    reply.width = grab.width;
    reply.height = grab.height;
    reply.error = grab.errorCode;
    if (grab.screenWidth > 0) reply.screenWidth = grab.screenWidth;
    if (grab.screenHeight > 0) reply.screenHeight = grab.screenHeight;
    reply.isFullScreen = grab.indicatesFullscreen;
    return jsonResponse(200, reply);
}

bool isEscapeKey(std::string_view spec) {
    const std::string word = asciiLowercased(trimmedText(spec));
    return word == "esc" || word == "escape";
}

bool specTypesCharacter(std::string_view spec) {
    static const std::unordered_set<uint16_t> characterKeys = [] {
        std::unordered_set<uint16_t> keys;
        for (const auto& [scalar, stroke] : usFallbackMap()) {
            if (scalar >= 0x20 && scalar != 0x7f) keys.insert(stroke.keyCode);
        }
        return keys;
    }();
    if (const std::optional<ParsedShortcut> parsed = parseShortcutSpec(spec, usFallbackMap())) {
        const bool commandLike = std::any_of(parsed->modifiers.begin(), parsed->modifiers.end(),
                                             [](const std::string& m) { return m != "shift"; });
        return !commandLike && characterKeys.contains(parsed->key.keyCode);
    }
    // A key the US table does not know may still be a character of the current layout: one code
    // point without a command modifier.
    const std::string_view trimmed = trimmedText(spec);
    const size_t plus =
        trimmed.size() > 1 ? trimmed.find_last_of('+', trimmed.size() - 2) : std::string_view::npos;
    const std::string_view key = plus == std::string_view::npos ? trimmed : trimmed.substr(plus + 1);
    const std::string_view modifiers =
        plus == std::string_view::npos ? std::string_view() : trimmed.substr(0, plus);
    const size_t codePoints = std::count_if(
        key.begin(), key.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    const std::string lowerModifiers = asciiLowercased(modifiers);
    const bool commandLike = lowerModifiers.find("cmd") != std::string::npos ||
                             lowerModifiers.find("command") != std::string::npos ||
                             lowerModifiers.find("ctrl") != std::string::npos ||
                             lowerModifiers.find("control") != std::string::npos ||
                             lowerModifiers.find("opt") != std::string::npos ||
                             lowerModifiers.find("alt") != std::string::npos;
    return codePoints == 1 && static_cast<unsigned char>(key.front()) >= 0x80 && !commandLike;
}

HTTPResponse executeSystemAction(const CommandContext& context, const SystemActionRequest& request) {
    SystemInterfaceActions& ui = *context.systemInterface;
    MediaBridgeControl& bridges = *context.bridges;
    switch (request.action) {
        case SystemActionKind::missionControl:
            return actionReply(ui.missionControl());
        case SystemActionKind::appExpose:
            return actionReply(ui.appExpose());
        case SystemActionKind::showDesktop:
            return actionReply(ui.showDesktop());
        case SystemActionKind::launchpad:
            return actionReply(ui.openApps());
        case SystemActionKind::stageManager:
            return stageManagerReply(context);
        case SystemActionKind::controlCenter:
            return actionReply(ui.controlCenter());
        case SystemActionKind::notificationShow:
            return actionReply(ui.notificationCenterShow());
        case SystemActionKind::notificationHide:
            return notificationHideReply(context);
        case SystemActionKind::spaceLeft:
        case SystemActionKind::spaceRight: {
            const int direction = request.action == SystemActionKind::spaceLeft ? -1 : 1;
            const SystemActionOutcome outcome = ui.switchSpace(direction, countOf(request, 1, 1, 16));
            return outcome.ok ? okReply() : actionReply(outcome);
        }
        case SystemActionKind::appSwitch: {
            const int direction = request.value && *request.value < 0 ? -1 : 1;
            const SystemActionOutcome outcome = ui.appSwitch(direction);
            return outcome.ok ? okReply() : actionReply(outcome);
        }
        case SystemActionKind::shakeCursor:
            return shakeReply(context);
        case SystemActionKind::windowClose:
            return actionReply(ui.windowControl(WindowControlAction::close));
        case SystemActionKind::winCloseAll:
            return actionReply(ui.closeAllVisibleWindows());
        case SystemActionKind::windowMinimize:
            return actionReply(ui.windowControl(WindowControlAction::minimize));
        case SystemActionKind::windowFullscreen:
            return actionReply(ui.windowControl(WindowControlAction::fullwin));
        case SystemActionKind::windowTile:
            return actionReply(ui.windowTile(asciiLowercased(request.argument.value_or("maximize"))));
        case SystemActionKind::windowBegin:
            return windowBeginReply(context);
        case SystemActionKind::windowEnd: {
            const SystemActionOutcome outcome = ui.winEnd();
            return outcome.ok ? okReply() : actionReply(outcome);
        }
        case SystemActionKind::releaseAll:
            context.engine->releaseAll();
            return okReply();
        case SystemActionKind::volumeUp:
            return volumeReply(context.audio->adjustVolume(volumeStep(request)));
        case SystemActionKind::volumeDown:
            return volumeReply(context.audio->adjustVolume(-volumeStep(request)));
        case SystemActionKind::volumeMute:
            return toggleMuteReply(context);
        case SystemActionKind::volumeSet:
            return volumeReply(context.audio->setVolume(volumeSetLevel(request), std::nullopt, true));
        case SystemActionKind::lockScreen:
            return powerReply(context, PowerActionKind::lock);
        case SystemActionKind::sleep:
            return powerReply(context, PowerActionKind::sleep);
        case SystemActionKind::keyCombo:
            return keyComboReply(context, request);
        case SystemActionKind::openApp:
            return openAppReply(context, request);
        case SystemActionKind::paste:
            return pastedReply("pasted", context.engine->paste());
        case SystemActionKind::siri:
            return siriReply(context, request);
        case SystemActionKind::micStart:
            return bridgeReply(bridges.micEnableStandby());
        case SystemActionKind::micStop:
            return micStopReply(context);
        case SystemActionKind::micStatus:
            return bridgeReply(bridges.micStatus());
        case SystemActionKind::micInstall:
            return bridgeReply(bridges.micInstall());
        case SystemActionKind::camStart:
            return bridgeReply(bridges.camEnableStandby());
        case SystemActionKind::camStop:
            return camStopReply(context, request);
        case SystemActionKind::camStatus:
            return bridgeReply(bridges.camStatus());
        case SystemActionKind::camInstall:
            return bridgeReply(bridges.camInstall());
    }
    return errorReply(400, "unknown action");
}

}  // namespace tavlin
