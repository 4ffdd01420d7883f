#pragma once

#include <memory>

#include "TavlinMac/api/feature_context.h"
#include "TavlinMac/api/route_table.h"

namespace tavlin {

// POST "/api/v2/eyedropper": starts, commits or stops the colour sampler; blocks on the sampler for
// "start" and "commit".
HTTPResponse handleEyedropper(const FeatureContext& context, const HttpRouteRequest& request);

// Its row when there is a sampler.
RouteRows eyedropperRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor);

}  // namespace tavlin
