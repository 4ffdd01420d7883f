#include "TavlinMac/system_controls/control_routes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/api/loose_json.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/services/display_brightness_service.h"
#include "TavlinMac/system_controls/control_replies.h"
#include "base/serial_queue.h"
#include "base/strings.h"
#include "kit/json_error.h"
#include "kit/models_display.h"
#include "kit/models_overlay.h"
#include "kit/models_pairing.h"
#include "kit/models_system.h"
#include "platform/displays.h"

namespace tavlin {

namespace {

constexpr double defaultVolumeStep = 0.0625;
constexpr std::string_view noMuteControlError = "当前输出设备不支持静音控制";

// The value of the first of the keys that is present.
const std::string* firstPresent(const QueryItems& query, std::string_view first, std::string_view second) {
    const std::string* value = queryValue(query, first);
    return value ? value : queryValue(query, second);
}

HTTPResponse volumeStatusReply(const CommandContext& context) {
    const SystemVolumeState state = context.audio->volumeState();
    return jsonResponse(200,
                        VolumeStatus{state.volume >= 0, state.scalarVolume, state.isMuted, std::nullopt});
}

// Clears the mute; a device that refuses, or no device at all, gets the mute key as a toggle.
HTTPResponse unmuteReply(const CommandContext& context) {
    SystemAudioPowerService& audio = *context.audio;
    const SystemVolumeState before = audio.volumeState();
    const std::optional<SystemAudioPowerService::AudioDeviceID> device = audio.defaultOutputDevice();
    bool needsKey = !device;
    if (device && !audio.setMute(*device, false) && before.isMuted) needsKey = true;
    std::optional<std::string> error;
    if (needsKey && !audio.postMediaKey(SystemAudioPowerService::mediaKeyMute, 1)) {
        error = std::string(noMuteControlError);
    }
    return volumeReply({audio.volumeState(), std::move(error)});
}

// The step of "up" and "down": a positive finite fraction or percentage, else a sixteenth.
double volumeStep(const QueryItems& query) {
    const std::string* text = firstPresent(query, "d", "delta");
    const std::optional<double> step = text ? parseNumber(*text) : std::nullopt;
    if (!step || !std::isfinite(*step) || *step <= 0) return defaultVolumeStep;
    return *step > 1 ? std::min(*step / 100.0, 1.0) : *step;
}

std::vector<ScreenInfo> currentDisplays(const CommandContext& context) {
    return context.hooks.activeDisplays ? context.hooks.activeDisplays() : std::vector<ScreenInfo>{};
}

// A value of the platform's display geometry as a whole number of points; out-of-range values are 0.
int64_t wholePoints(double value) {
    constexpr double limit = 1e15;
    if (!std::isfinite(value) || std::fabs(value) > limit) return 0;
    return static_cast<int64_t>(std::llround(value));
}

// The mute follows a level set from the mixer: at (almost) zero the output is muted. The error when
// the mute key was needed and could not be posted.
std::optional<std::string> muteFollowsLevel(SystemAudioPowerService& audio, double scalar) {
    const std::optional<SystemAudioPowerService::AudioDeviceID> device = audio.defaultOutputDevice();
    const bool wanted = scalar <= 0.005;
    const bool needsKey = !device || (!audio.setMute(*device, wanted) && audio.volumeState().isMuted != wanted);
    if (needsKey && !audio.postMediaKey(SystemAudioPowerService::mediaKeyMute, 1)) {
        return std::string(noMuteControlError);
    }
    return std::nullopt;
}

// Carries out a mixer request; the error of the rail's service when its change did not happen.
std::optional<std::string> applyMixer(const CommandContext& context, const MixerControlRequest& mixer) {
    SystemAudioPowerService& audio = *context.audio;
    const std::string rail = asciiLowercased(mixer.rail);
    if (rail == "volume") {
        if (mixer.scalar) {
            if (auto error = audio.setVolume(*mixer.scalar, std::nullopt, true).error) return error;
            return muteFollowsLevel(audio, *mixer.scalar);
        }
        if (mixer.deltaSteps && *mixer.deltaSteps != 0) {
            return audio.adjustVolume(static_cast<double>(*mixer.deltaSteps) * defaultVolumeStep).error;
        }
    } else if (rail == "brightness") {
        if (!context.brightness) return std::string(routeUnavailableError);
        return context.brightness->adjust(static_cast<int>(mixer.deltaSteps.value_or(0)), mixer.scalar).error;
    }
    return std::nullopt;
}

// The request's numbers held to their ranges; as on the packet channel, a scalar that is not finite
// is no scalar.
MixerControlRequest boundedMixer(MixerControlRequest request) {
    if (request.scalar) {
        request.scalar = std::isfinite(*request.scalar)
                             ? std::optional<double>(InputBounds::mixerScalar.bound(*request.scalar))
                             : std::nullopt;
    }
    if (request.deltaSteps) request.deltaSteps = InputBounds::mixerSteps.boundCount(*request.deltaSteps);
    return request;
}

}  // namespace

HTTPResponse handleVolume(const CommandContext& context, const HttpRouteRequest& request) {
    const QueryItems& query = request.head.queryItems;
    const std::string* actionText = firstPresent(query, "a", "action");
    std::string action = asciiLowercased(trimmedText(actionText ? *actionText : std::string()));

    std::optional<double> level;
    if (const std::string* text = firstPresent(query, "v", "set")) {
        const std::optional<double> value = parseNumber(*text);
        if (value && std::isfinite(*value)) level = normalizedLevel(*value);
    }
    std::optional<bool> mute;
    if (const std::string* text = queryValue(query, "m")) mute = *text == "1" || asciiLowercased(*text) == "true";

    const nlohmann::json body = looseObject(request.body);
    if (body.is_object()) {
        if (action.empty()) {
            const std::optional<std::string> named = looseString(body, "action");
            const std::optional<std::string> word = named ? named : looseString(body, "a");
            if (word) action = asciiLowercased(trimmedText(*word));
        }
        if (const std::optional<double> volume = looseFiniteNumber(body, "volume")) {
            level = normalizedLevel(*volume);
        } else if (const std::optional<double> delta = looseNumber(body, "delta", InputBounds::volumeDelta)) {
            return volumeReply(context.audio->adjustVolume(*delta));
        }
        const auto muted = body.find("muted");
        if (muted != body.end()) {
            if (muted->is_boolean()) {
                mute = muted->get<bool>();
            } else if (muted->is_number()) {
                mute = muted->get<double>() != 0;
            }
        }
    }

    if (level || mute) return volumeReply(context.audio->setVolume(level, mute, true));
    if (action.empty() || action == "status" || action == "get") return volumeStatusReply(context);
    if (action == "up") return volumeReply(context.audio->adjustVolume(volumeStep(query)));
    if (action == "down") return volumeReply(context.audio->adjustVolume(-volumeStep(query)));
    if (action == "mute") return toggleMuteReply(context);
    if (action == "unmute") return unmuteReply(context);
    const SystemVolumeState state = context.audio->volumeState();
    return jsonResponse(400, VolumeStatus{false, state.scalarVolume, state.isMuted, "unknown volume action"});
}

HTTPResponse handlePower(const CommandContext& context, const HttpRouteRequest& request) {
    const std::string* text = firstPresent(request.head.queryItems, "a", "action");
    std::string action = text ? *text : std::string();
    if (action.empty() && !request.body.empty()) {
        const nlohmann::json body = looseObject(request.body);
        const std::optional<std::string> named = looseString(body, "action");
        action = named ? *named : looseString(body, "a").value_or("");
    }
    // Not trimmed: " lock" is not a power action.
    action = asciiLowercased(action);
    if (action == "lock") return powerReply(context, PowerActionKind::lock);
    if (action == "sleep") return powerReply(context, PowerActionKind::sleep);
    return errorReply(400, "unknown power action");
}

HTTPResponse handleMixerControl(const CommandContext& context, const HttpRouteRequest& request) {
    SystemAudioPowerService& audio = *context.audio;
    std::optional<std::string> error;
    if (request.head.method == "POST" && !request.body.empty()) {
        try {
            error = applyMixer(context, boundedMixer(decodeJSON<MixerControlRequest>(bodyText(request.body))));
        } catch (const JSONModelError&) {
            // A bad body changes nothing; the state is still answered.
        }
    }
    // The state is answered in any case; ok only when the change asked for was made.
    MixerStatusResponse status;
    status.ok = !error;
    status.error = std::move(error);
    const SystemVolumeState state = audio.volumeState();
    status.volume = audio.defaultOutputDevice() ? state.scalarVolume : 0.5;
    status.muted = state.isMuted;
    if (context.hooks.currentBrightness) {
        const auto [brightness, hardware] = context.hooks.currentBrightness();
        status.brightness = brightness;
        status.brightnessHardwareSupported = hardware;
    }
    return jsonResponse(200, status);
}

HTTPResponse screenInfoList(const CommandContext& context) {
    return jsonResponse(200, DisplaysResponse{true, currentDisplays(context), std::nullopt});
}

HTTPResponse handleSetMainDisplay(const CommandContext& context, const HttpRouteRequest& request) {
    std::optional<DisplayLayoutRequest> layout;
    try {
        layout = decodeJSON<DisplayLayoutRequest>(bodyText(request.body));
    } catch (const JSONModelError&) {
        return jsonResponse(400, DisplaysResponse{false, currentDisplays(context), "bad json"});
    }
    if (!context.hooks.setMainDisplay) {
        return jsonResponse(
            200, DisplaysResponse{false, currentDisplays(context), std::string(unsupportedActionError)});
    }
    auto [result, displays] = context.hooks.setMainDisplay(layout->mainDisplayID);
    if (context.hooks.invalidateDisplayCache) context.hooks.invalidateDisplayCache();
    return jsonResponse(
        200, DisplaysResponse{result.ok, std::move(displays), result.ok ? std::nullopt : result.error});
}

std::vector<ScreenInfo> listedDisplays(Displays& displays) {
    std::vector<DisplayInfo> infos = displays.activeDisplays();
    std::stable_sort(infos.begin(), infos.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
        if (a.isMain != b.isMain) return a.isMain;
        return a.bounds.x < b.bounds.x;
    });
    std::vector<ScreenInfo> listed;
    listed.reserve(infos.size());
    for (const DisplayInfo& info : infos) {
        // X screens have no backing scale of their own: points are pixels.
        listed.push_back({info.id, static_cast<int64_t>(listed.size()), info.name,
                          wholePoints(info.bounds.width), wholePoints(info.bounds.height),
                          wholePoints(info.bounds.x), wholePoints(info.bounds.y), 1, info.isMain});
    }
    return listed;
}

}  // namespace tavlin

namespace tavlin {

namespace {

HTTPResponse displaysRoute(const CommandContext& context, const HttpRouteRequest&) {
    return screenInfoList(context);
}

}  // namespace

RouteRows systemControlRouteRows(std::shared_ptr<const CommandContext> context, WorkExecutor executor) {
    // A route whose services are missing keeps the router's "unavailable" answer.
    if (!context->audio) return {};
    RouteRows rows = {routeRow(ApiRoute::vol, withContext(context, answering(handleVolume)), executor),
                      routeRow(ApiRoute::power, withContext(context, answering(handlePower)), executor),
                      routeRow(ApiRoute::mixer, withContext(context, answering(handleMixerControl)), executor)};
    if (context->hooks.activeDisplays) {
        rows.push_back(routeRow(ApiRoute::displays, withContext(context, answering(displaysRoute)), executor));
        rows.push_back(
            routeRow(ApiRoute::displaysMain, withContext(context, answering(handleSetMainDisplay)), executor));
    }
    return rows;
}

}  // namespace tavlin
