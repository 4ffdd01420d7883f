#include "TavlinMac/media/speaker/speaker_route.h"

#include <string>

#include "TavlinMac/api/json_body.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/services/wireless_speaker_service.h"
#include "kit/models_overlay.h"

namespace tavlin {

namespace {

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

HTTPResponse handleSpeakerControl(const FeatureContext& context, const HttpRouteRequest& request) {
    WirelessSpeakerService& speaker = *context.speaker;
    if (request.head.method == "GET") {
        const WirelessSpeakerService::StatusSnapshot status = speaker.statusSnapshotCheckingPermission();
        if (status.active) speaker.noteClientActivity();
        return jsonResponse(200, speakerReply(true, status));
    }
    const std::optional<SpeakerControlRequest> control = decodedBody<SpeakerControlRequest>(request);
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
        const WirelessSpeakerService::StatusSnapshot status =
            speaker.startAsync(control->muteHost, device.value_or(std::string()));
        return jsonResponse(200, speakerReply(status.active, status));
    }
    if (context.clearSpeakerDevice) context.clearSpeakerDevice(device);
    speaker.stop(WirelessSpeakerService::StopReason::userRequested);
    return jsonResponse(200, speakerReply(true, speaker.statusSnapshot()));
}

RouteRows speakerRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor) {
    if (!context->speaker) return {};
    return {routeRow(ApiRoute::speaker, withContext(context, answering(handleSpeakerControl)), executor)};
}

}  // namespace tavlin
