#include "TavlinMac/apps/open_app_route.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/services/app_catalog_service.h"
#include "kit/models_pairing.h"

namespace tavlin {

std::optional<std::string> openRouteIdentifier(const HttpRouteRequest& request) {
    std::string identifier;
    for (const char* name : {"a", "app", "bundle_id"}) {
        const auto item = request.head.queryItems.find(name);
        if (item != request.head.queryItems.end()) {
            identifier = item->second;
            break;
        }
    }
    if (identifier.empty() && !request.body.empty()) {
        const auto body = nlohmann::json::parse(bodyText(request.body), nullptr, false);
        if (body.is_object()) {
            bool found = false;
            for (const char* name : {"a", "app", "bundle_id", "path"}) {
                const auto member = body.find(name);
                if (member != body.end() && member->is_string()) {
                    identifier = member->get<std::string>();
                    found = true;
                    break;
                }
            }
            if (!found) {
                const auto argument = body.find("argument");
                if (argument != body.end() && argument->is_string())
                    identifier = argument->get<std::string>();
            }
        }
    }
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

ApiRouter::RouteHandler makeOpenAppRoute(std::shared_ptr<AppCatalogService> catalog,
                                         ApiRouter::WorkExecutor executor) {
    return [catalog = std::move(catalog), executor = std::move(executor)](HttpRouteRequest request,
                                                                          HttpResponder responder) {
        auto identifier = openRouteIdentifier(request);
        if (!identifier) {
            responder.respond(errorReply(400, "missing app"));
            return;
        }
        if (!catalog) {
            responder.respond(unavailableReply());
            return;
        }
        // Starting a program waits on the system; the network queue does not.
        auto pending = std::make_shared<HttpResponder>(std::move(responder));
        executor([catalog, identifier = std::move(*identifier), pending] {
            const AppLaunchResult result = catalog->launchApp(identifier);
            pending->respond(jsonResponse(200, SimpleStatusResponse{result.ok, std::nullopt, result.error}));
        });
    };
}

RouteRows openAppRouteRows(std::shared_ptr<AppCatalogService> catalog, WorkExecutor executor) {
    return {routeRow(ApiRoute::open, makeOpenAppRoute(std::move(catalog), std::move(executor)), nullptr)};
}

}  // namespace tavlin
