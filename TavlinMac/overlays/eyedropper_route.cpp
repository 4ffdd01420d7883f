#include "TavlinMac/overlays/eyedropper_route.h"

#include <string>
#include <utility>

#include "TavlinMac/api/json_body.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/services/eyedropper_service.h"
#include "kit/models_overlay.h"
#include "base/strings.h"

namespace tavlin {

namespace {

EyedropperActionResponse eyedropperError(std::string error) {
    EyedropperActionResponse response;
    response.screenRecordingGranted = true;
    response.error = std::move(error);
    return response;
}

}  // namespace

HTTPResponse handleEyedropper(const FeatureContext& context, const HttpRouteRequest& request) {
    const std::optional<EyedropperActionRequest> step = decodedBody<EyedropperActionRequest>(request);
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

RouteRows eyedropperRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor) {
    if (!context->eyedropper) return {};
    return {routeRow(ApiRoute::eyedropper, withContext(context, answering(handleEyedropper)), executor)};
}

}  // namespace tavlin
