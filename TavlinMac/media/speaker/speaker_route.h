#pragma once

#include <memory>

#include "TavlinMac/api/feature_context.h"
#include "TavlinMac/api/route_table.h"

namespace tavlin {

// GET or POST "/api/v2/speaker": the speaker bridge's state, or starts and stops the stream to the
// phone; blocks on the bridge while a stream starts.
HTTPResponse handleSpeakerControl(const FeatureContext& context, const HttpRouteRequest& request);

// Its row when there is a speaker bridge.
RouteRows speakerRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor);

}  // namespace tavlin
