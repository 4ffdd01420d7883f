#pragma once

#include <memory>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/probes/inline_route_context.h"

namespace tavlin {

// GET "/api/v2/ed": whether text can be typed (or, with sel=1, is selected) under the pointer; answers
// once the engine has looked.
void handleEditableCheck(const InlineRouteContext& context, const HttpRouteRequest& request,
                         HttpResponder responder);

// Its row when there is an engine.
RouteRows editableRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);

}  // namespace tavlin
