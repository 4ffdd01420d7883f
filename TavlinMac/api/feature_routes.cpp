#include "TavlinMac/api/feature_routes.h"

#include <utility>

#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/server/services/ambient_audio_aura_service.h"
#include "TavlinMac/transport/server/services/cursor_terrain_observer.h"
#include "TavlinMac/transport/server/services/eyedropper_service.h"
#include "TavlinMac/transport/server/services/injection_engine.h"
#include "TavlinMac/transport/server/services/privacy_shield_overlay.h"
#include "TavlinMac/transport/server/services/stage_presenter_service.h"
#include "TavlinMac/transport/server/services/wireless_speaker_service.h"
#include "base/serial_queue.h"
#include "base/strings.h"
#include "kit/json_error.h"
#include "kit/models_overlay.h"
#include "kit/models_pairing.h"

namespace tavlin {

namespace {

// The body as the model, or nothing when it does not decode.
template <class Model>
std::optional<Model> decoded(const HttpRouteRequest& request) {
    try {
        return decodeJSON<Model>(bodyText(request.body));
    } catch (const JSONModelError&) {
        return std::nullopt;
    }
}

HTTPResponse okReply() {
    return jsonResponse(200, SimpleStatusResponse{true, std::nullopt, std::nullopt});
}

EyedropperActionResponse eyedropperError(std::string error) {
    EyedropperActionResponse response;
    response.screenRecordingGranted = true;
    response.error = std::move(error);
    return response;
}

SpeakerControlResponse speakerReply(bool ok, const WirelessSpeakerService::StatusSnapshot& status) {
    return {ok,
            status.active,
            status.muteHost,
            status.sampleRate,
            status.channels,
            status.supported,
            status.permissionRequired,
            status.lastError};
}

}  // namespace

HTTPResponse handleSensoryConfig(const FeatureContext& context, const HttpRouteRequest& request) {
    const std::optional<SensoryConfigRequest> config = decoded<SensoryConfigRequest>(request);
    if (!config) return errorReply(400, "invalid sensory config");
    context.terrain->setEnabled(config->terrainEnabled);
    context.aura->setEnabled(config->audioAuraEnabled);
    context.presenter->setEnabled(config->presenterEnabled);
    // The terrain setting took; a stand-in's switch did nothing, and the phone must not think it did.
    if (!context.aura->available() || !context.presenter->available()) return unavailableReply();
    return okReply();
}

void handleShield(const FeatureContext& context, const HttpRouteRequest& request, HttpResponder responder) {
    const std::optional<ShieldControlRequest> shield = decoded<ShieldControlRequest>(request);
    if (!shield) {
        responder.respond(errorReply(400, "invalid shield request"));
        return;
    }
    if (!context.shield->canCover()) {
        responder.respond(unavailableReply());
        return;
    }
    // The overlay lives on the main thread; the phone hears back once it is up or down.
    auto pending = std::make_shared<HttpResponder>(std::move(responder));
    auto apply = [overlay = context.shield, wanted = *shield, pending] {
        if (wanted.active) {
            overlay->show(wanted.muteAudio);
        } else {
            overlay->hide();
        }
        pending->respond(okReply());
    };
    if (context.mainActor) {
        context.mainActor(std::move(apply));
    } else {
        apply();
    }
}

HTTPResponse handleEyedropper(const FeatureContext& context, const HttpRouteRequest& request) {
    const std::optional<EyedropperActionRequest> step = decoded<EyedropperActionRequest>(request);
    if (!step) return jsonResponse(400, eyedropperError("invalid eyedropper request"));
    const std::string action = asciiLowercased(step->action);
    if (action == "start") return jsonResponse(200, context.eyedropper->start());
    if (action == "commit") return jsonResponse(200, context.eyedropper->commit());
    if (action == "stop") {
        context.eyedropper->stop(true);
        EyedropperActionResponse stopped;
        stopped.ok = true;
        stopped.screenRecordingGranted = context.screenCaptureGranted && context.screenCaptureGranted();
        return jsonResponse(200, stopped);
    }
    return jsonResponse(400, eyedropperError("unknown eyedropper action"));
}

HTTPResponse handleWindowPeek(const FeatureContext& context, const HttpRouteRequest& request) {
    const std::optional<WindowPeekRequest> peek = decoded<WindowPeekRequest>(request);
    if (!peek) return errorReply(400, "invalid window peek request");
    // An engine that cannot peek must not be reported as having done it.
    if (!context.engine->windowPeek(peek->action, peek->windowID)) return unavailableReply();
    return okReply();
}

HTTPResponse handleSpeakerControl(const FeatureContext& context, const HttpRouteRequest& request) {
    WirelessSpeakerService& speaker = *context.speaker;
    if (request.head.method == "GET") {
        const WirelessSpeakerService::StatusSnapshot status = speaker.statusSnapshotCheckingPermission();
        if (status.active) speaker.noteClientActivity();
        return jsonResponse(200, speakerReply(true, status));
    }
    const std::optional<SpeakerControlRequest> control = decoded<SpeakerControlRequest>(request);
    if (!control) {
        SpeakerControlResponse reply = speakerReply(false, speaker.statusSnapshotCheckingPermission());
        reply.error = "invalid speaker request";
        return jsonResponse(400, reply);
    }
    // An empty device id counts as none.
    std::optional<std::string> device = request.deviceID;
    if (device && device->empty()) device.reset();
    if (control->active) {
        if (device && context.setSpeakerDevice) context.setSpeakerDevice(*device);
        const WirelessSpeakerService::StatusSnapshot status = speaker.startAsync(control->muteHost);
        return jsonResponse(200, speakerReply(status.active, status));
    }
    if (context.clearSpeakerDevice) context.clearSpeakerDevice(device);
    speaker.stop(WirelessSpeakerService::StopReason::userRequested);
    return jsonResponse(200, speakerReply(true, speaker.statusSnapshot()));
}

std::shared_ptr<const FeatureContext> makeFeatureContext(const std::shared_ptr<NetworkServer>& server) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<FeatureContext>();
    context->terrain = services.cursorTerrainObserver;
    context->aura = services.ambientAudioAuraService;
    context->presenter = services.stagePresenterService;
    context->shield = services.privacyShieldOverlay;
    context->eyedropper = services.eyedropperService;
    context->engine = services.injectionEngine;
    context->speaker = services.wirelessSpeakerService;
    context->mainActor = services.mainActor;
    // X11 asks no permission to read the screen.
    context->screenCaptureGranted = [] { return true; };
    const std::weak_ptr<NetworkServer> weak = server;
    context->setSpeakerDevice = [weak](const std::string& deviceID) {
        if (auto s = weak.lock()) s->setSpeakerDevice(deviceID);
    };
    context->clearSpeakerDevice = [weak](const std::optional<std::string>& deviceID) {
        if (auto s = weak.lock()) s->clearSpeakerDevice(deviceID);
    };
    return context;
}

namespace {

void runOnFeatureQueue(std::function<void()> work) {
    static SerialQueue queue("com.oxenfold.tavlin.api.features");
    queue.async(std::move(work));
}

using FeatureHandler = QueuedRouteBody<FeatureContext>;

ApiRouter::RouteHandler onExecutor(std::shared_ptr<const FeatureContext> context,
                                   ApiRouter::WorkExecutor executor, FeatureHandler handler) {
    return queuedRoute(std::move(context), std::move(executor), std::move(handler));
}

ApiRouter::RouteHandler onExecutor(std::shared_ptr<const FeatureContext> context,
                                   ApiRouter::WorkExecutor executor,
                                   HTTPResponse (*handler)(const FeatureContext&, const HttpRouteRequest&)) {
    return queuedRoute(std::move(context), std::move(executor), answering(handler));
}

}  // namespace

void addFeatureRoutes(ApiRouter::Services& services, std::shared_ptr<const FeatureContext> context,
                      ApiRouter::WorkExecutor executor) {
    if (!executor) executor = runOnFeatureQueue;
    const FeatureContext& c = *context;
    if (c.terrain && c.aura && c.presenter) {
        services.handlers[ApiRoute::sensoryConfig] = onExecutor(context, executor, handleSensoryConfig);
    }
    if (c.shield) {
        services.handlers[ApiRoute::shield] =
            onExecutor(context, executor, [](const FeatureContext& fc, HttpRouteRequest& r,
                                             HttpResponder responder) { handleShield(fc, r, std::move(responder)); });
    }
    if (c.eyedropper) services.handlers[ApiRoute::eyedropper] = onExecutor(context, executor, handleEyedropper);
    if (c.engine) services.handlers[ApiRoute::windowPeek] = onExecutor(context, executor, handleWindowPeek);
    if (c.speaker) services.handlers[ApiRoute::speaker] = onExecutor(context, executor, handleSpeakerControl);
}

}  // namespace tavlin
