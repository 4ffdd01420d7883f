#pragma once

#include <memory>
#include <vector>

#include "TavlinMac/api/feature_context.h"
#include "TavlinMac/api/route_table.h"
#include "TavlinMac/probes/inline_route_context.h"
#include "TavlinMac/services/rail_window_item.h"
#include "kit/models_apps.h"

namespace tavlin {

// GET "/api/v2/windows/rail": the window rail's rows, the active one and whether it is locked.
HTTPResponse handleWindowRail(const InlineRouteContext& context);
// POST "/api/v2/window/peek": queues one peek step; answers as soon as it is queued.
HTTPResponse handleWindowPeek(const FeatureContext& context, const HttpRouteRequest& request);

// The rail rows with each window's place among the rail windows of its application (by bundle id, or
// by name when it has none): same_app_index counts from 1 when there are two or more, else it is 0.
std::vector<WindowRailEntry> windowRailEntries(const std::vector<RailWindowItem>& rows);

// The rail's row and the peek's, each when there is an engine.
RouteRows windowRailRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor);
RouteRows windowPeekRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor);

}  // namespace tavlin
