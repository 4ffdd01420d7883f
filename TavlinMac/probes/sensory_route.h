#pragma once

#include <memory>

#include "TavlinMac/api/feature_context.h"
#include "TavlinMac/api/route_table.h"

namespace tavlin {

// POST "/api/v2/sensory/config": switches the cursor terrain, the audio aura and the presenter on or off.
HTTPResponse handleSensoryConfig(const FeatureContext& context, const HttpRouteRequest& request);

// Its row when the terrain observer, the aura and the presenter are all there.
RouteRows sensoryRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor);

}  // namespace tavlin
