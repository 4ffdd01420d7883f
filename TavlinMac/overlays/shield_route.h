#pragma once

#include <memory>

#include "TavlinMac/api/feature_context.h"
#include "TavlinMac/api/route_table.h"

namespace tavlin {

// POST "/api/v2/shield": shows or hides the privacy shield; answers once the shield was shown or
// hidden on the main thread.
void handleShield(const FeatureContext& context, const HttpRouteRequest& request, HttpResponder responder);

// Its row when there is a shield.
RouteRows shieldRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor);

}  // namespace tavlin
