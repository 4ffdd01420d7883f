#include "TavlinMac/app/program_routes.h"

#include <utility>

#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/apps/open_app_route.h"
#include "TavlinMac/commands/command_context.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {

ApiRouter::Services programRouterServices(const std::shared_ptr<NetworkServer>& server,
                                          const ProgramRouteServices& extras) {
    ApiRouter::Services services;
    services.server = server;
    services.routes = openAppRouteRows(server->services().appCatalogService, routeWorkOf(services).pool);
    addCommandRoutes(services,
                     makeCommandContext(server, extras.displays, extras.system, extras.windowActions));
    addFeatureRoutes(services, makeFeatureContext(server));
    addInlineRoutes(services, makeInlineRouteContext(server));
    addSharingRoutes(services, makeSharingContext(server));
    for (RouteRow& row : ApiRouter::unavailableRows(services.routes))
        services.routes.push_back(std::move(row));
    for (RouteRow& row : preRoutingRows()) services.routes.push_back(std::move(row));
    return services;
}

std::shared_ptr<ApiRouter> makeProgramRouter(const std::shared_ptr<NetworkServer>& server,
                                             const ProgramRouteServices& extras) {
    return std::make_shared<ApiRouter>(programRouterServices(server, extras));
}

}  // namespace tavlin
