#include "TavlinMac/probes/sensory_route.h"

#include "TavlinMac/api/json_body.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/services/ambient_audio_aura_service.h"
#include "TavlinMac/services/cursor_terrain_observer.h"
#include "TavlinMac/services/stage_presenter_service.h"
#include "kit/models_overlay.h"

namespace tavlin {

HTTPResponse handleSensoryConfig(const FeatureContext& context, const HttpRouteRequest& request) {
    const std::optional<SensoryConfigRequest> config = decodedBody<SensoryConfigRequest>(request);
    if (!config) return errorReply(400, "invalid sensory config");
    context.terrain->setEnabled(config->terrainEnabled);
    context.aura->setEnabled(config->audioAuraEnabled);
    context.presenter->setEnabled(config->presenterEnabled);
    // The terrain setting took; a stand-in's switch did nothing, and the phone must not think it did.
    if (!context.aura->available() || !context.presenter->available()) return unavailableReply();
    return okReply();
}

RouteRows sensoryRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor) {
    if (!context->terrain || !context->aura || !context->presenter) return {};
    return {
        routeRow(ApiRoute::sensoryConfig, withContext(context, answering(handleSensoryConfig)), executor)};
}

}  // namespace tavlin
