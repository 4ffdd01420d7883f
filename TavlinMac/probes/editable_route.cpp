#include "TavlinMac/probes/editable_route.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TavlinMac/api/query_numbers.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/services/front_app_monitor.h"
#include "kit/models_status.h"

namespace tavlin {

void handleEditableCheck(const InlineRouteContext& context, const HttpRouteRequest& request,
                         HttpResponder responder) {
    auto pending = std::make_shared<HttpResponder>(std::move(responder));
    const std::shared_ptr<FrontAppMonitor> frontApp = context.frontApp;
    const auto front = [frontApp] { return frontApp ? frontApp->currentSnapshot() : FrontAppSnapshot{}; };
    const auto bundleOf = [](const FrontAppSnapshot& app) {
        return app.bundleID.empty() ? std::nullopt : std::optional<std::string>(app.bundleID);
    };
    if (queryValue(request, "sel") == "1") {
        context.engine->hasSelectionAtCursor([pending, front, bundleOf](bool hasSelection) {
            const FrontAppSnapshot app = front();
            EditableCheckResponse reply;
            reply.ok = true;
            reply.editable = false;
            reply.hasSelection = hasSelection;
            reply.role = "sel";
            reply.pid = 0;
            reply.appName = app.name;
            reply.bundleID = bundleOf(app);
            pending->respond(jsonResponse(200, reply));
        });
        return;
    }
    const bool useCache = queryValue(request, "fresh") != "1";
    context.engine->editableAt(useCache, [pending, front, bundleOf](EditableCheckResult result) {
        // Over a password field nothing more is said about the application.
        const std::optional<FrontAppSnapshot> app = result.secure ? std::nullopt : std::optional(front());
        EditableCheckResponse reply;
        reply.ok = true;
        reply.editable = result.editable;
        reply.hasSelection = result.hasSelection;
        reply.role = result.role;
        reply.pid = result.pid;
        reply.appName = !result.appName.empty() ? result.appName : app ? app->name : std::string();
        if (app) reply.bundleID = bundleOf(*app);
        reply.secure = result.secure;
        pending->respond(jsonResponse(200, reply));
    });
}

RouteRows editableRouteRows(std::shared_ptr<const InlineRouteContext> context, WorkExecutor executor) {
    if (!context->engine) return {};
    return {routeRow(ApiRoute::ed, withContext<InlineRouteContext>(context, handleEditableCheck), executor)};
}

}  // namespace tavlin
