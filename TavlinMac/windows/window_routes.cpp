#include "TavlinMac/windows/window_routes.h"

#include <map>
#include <string>

#include "TavlinMac/api/json_body.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "kit/models_overlay.h"

namespace tavlin {

std::vector<WindowRailEntry> windowRailEntries(const std::vector<RailWindowItem>& rows) {
    const auto key = [](const RailWindowItem& row) {
        return row.bundleID.empty() ? row.appName : row.bundleID;
    };
    std::map<std::string, int64_t> counts;
    for (const RailWindowItem& row : rows) ++counts[key(row)];
    std::map<std::string, int64_t> seen;
    std::vector<WindowRailEntry> entries;
    entries.reserve(rows.size());
    for (const RailWindowItem& row : rows) {
        const int64_t count = counts[key(row)];
        const int64_t index = count >= 2 ? ++seen[key(row)] : 0;
        entries.push_back({row.id, row.bundleID, row.appName, row.title, index, count});
    }
    return entries;
}

HTTPResponse handleWindowRail(const InlineRouteContext& context) {
    const WindowRailList rail = context.engine->hooks().windowRail->windowRailList();
    WindowRailResponse reply;
    reply.ok = true;
    reply.windows = windowRailEntries(rail.rows);
    reply.activeIndex = rail.activeIndex;
    reply.locked = rail.locked;
    return jsonResponse(200, reply);
}

HTTPResponse handleWindowPeek(const FeatureContext& context, const HttpRouteRequest& request) {
    const std::optional<WindowPeekRequest> peek = decodedBody<WindowPeekRequest>(request);
    if (!peek) return errorReply(400, "invalid window peek request");
    // An engine that cannot peek must not be reported as having done it.
    if (!context.engine->windowPeek(peek->action, peek->windowID)) return unavailableReply();
    return okReply();
}

RouteRows windowRailRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    if (!context->engine) return {};
    return {routeRow(ApiRoute::windowsRail, withContext(context, answering(handleWindowRail)), executor)};
}

RouteRows windowPeekRouteRows(std::shared_ptr<const FeatureContext> context, WorkExecutor executor) {
    if (!context->engine) return {};
    return {routeRow(ApiRoute::windowPeek, withContext(context, answering(handleWindowPeek)), executor)};
}

}  // namespace tavlin
