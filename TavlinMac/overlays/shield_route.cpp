#include "TavlinMac/overlays/shield_route.h"

#include <utility>

#include "TavlinMac/api/json_body.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/services/privacy_shield_overlay.h"
#include "kit/models_overlay.h"

namespace tavlin {

void handleShield(const FeatureContext& context, const HttpRouteRequest& request, HttpResponder responder) {
    const std::optional<ShieldControlRequest> shield = decodedBody<ShieldControlRequest>(request);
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

RouteRows shieldRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor) {
    if (!context->shield) return {};
    return {routeRow(ApiRoute::shield,
                     withContext<FeatureContext>(
                         context, [](const FeatureContext& c, HttpRouteRequest& r,
                                     HttpResponder responder) { handleShield(c, r, std::move(responder)); }),
                     executor)};
}

}  // namespace tavlin
