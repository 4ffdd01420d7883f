#include "TavlinMac/api/api_router.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "TavlinMac/api/device_routes.h"
#include "TavlinMac/api/pair_route.h"
#include "TavlinMac/api/ping_status_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/version.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("api");
    return logger;
}

// The server's HTTP engine resumes a request on the server's own queue: the server must outlive every
// answer, however late it comes, so the answer channel keeps it until it has been used.
HttpResponder holdingServerUntilAnswered(std::shared_ptr<NetworkServer> server, HttpResponder responder) {
    auto inner = std::make_shared<HttpResponder>(std::move(responder));
    return HttpResponder(
        [server = std::move(server), inner](HTTPResponse response) { inner->respond(std::move(response)); });
}

}  // namespace

// What the router's own routes read besides the server; immutable after construction.
struct ApiRouter::OwnRoutes {
    std::weak_ptr<NetworkServer> server;
    std::shared_ptr<Clock> clock;
    std::function<std::vector<EndpointCandidate>()> endpointCandidates;
    std::string companionVersion;

    HTTPResponse answer(ApiRoute route, NetworkServer& server, const HttpRouteRequest& request) const {
        const double now = clock->now();
        switch (route) {
            case ApiRoute::ping:
            case ApiRoute::status:
                return answerPingStatus(server, request, {now, endpointCandidates, companionVersion});
            case ApiRoute::pair:
                return handlePair(server, request.body, now);
            case ApiRoute::devices:
                return answerDeviceList(server, now);
            case ApiRoute::devicesRemove:
                return answerDeviceRemoval(server, request.body);
            default:
                return unavailableReply();
        }
    }

    // The row of one of them, run on `executor`; the answer channel holds the server until it is used.
    static RouteRow row(std::shared_ptr<const OwnRoutes> own, ApiRoute route, WorkExecutor executor) {
        return routeRow(
            route,
            [own = std::move(own), route](HttpRouteRequest request, HttpResponder responder) {
                const std::shared_ptr<NetworkServer> server = own->server.lock();
                if (!server) {
                    responder.respond(unavailableReply());
                    return;
                }
                try {
                    responder.respond(own->answer(route, *server, request));
                } catch (const std::exception& e) {
                    log().error(std::string("route failed: ") + e.what());
                    responder.respond(errorReply(500, "internal error"));
                }
            },
            std::move(executor));
    }
};

RouteWork routeWorkOf(ApiRouter::Services& services) {
    if (!services.executors) services.executors = std::make_shared<RouteExecutors>();
    return services.executors->work();
}

ApiRouter::ApiRouter(Services services) : server_(services.server) {
    auto own = std::make_shared<OwnRoutes>();
    own->server = std::move(services.server);
    own->clock = services.clock ? std::move(services.clock) : Clock::system();
    own->endpointCandidates = std::move(services.endpointCandidates);
    own->companionVersion = services.companionVersion.value_or(std::string(programVersion));
    if (own->companionVersion.empty()) own->companionVersion = "1.0.0";
    const WorkExecutor workExecutor =
        services.workExecutor ? std::move(services.workExecutor) : routeWorkOf(services).pool;
    if (!services.executors) services.executors = std::make_shared<RouteExecutors>();
    executors_ = std::move(services.executors);
    // Shared with the work in flight, which may outlive the router.
    const std::shared_ptr<const OwnRoutes> shared = std::move(own);
    for (ApiRoute route : ownRoutes) table_.push_back(OwnRoutes::row(shared, route, workExecutor));
    for (RouteRow& row : services.routes) table_.push_back(std::move(row));
    for (auto& [route, handler] : services.handlers)
        table_.push_back(routeRow(route, std::move(handler), nullptr));
}

ApiRouter::~ApiRouter() = default;

void ApiRouter::stop() {
    // The dropped requests may hold the last reference to this router.
    const std::shared_ptr<RouteExecutors> executors = executors_;
    executors->stop();
}

RouteRows ApiRouter::unavailableRows(const RouteRows& served) {
    RouteRows rows;
    for (const ApiRouteRow& route : apiRouteTable) {
        if (std::find(ownRoutes.begin(), ownRoutes.end(), route.route) != ownRoutes.end()) continue;
        const bool isServed = std::any_of(served.begin(), served.end(), [&](const RouteRow& row) {
            return row.beforeRouting == PreRoutingHandler::none && row.handler && row.path == route.path;
        });
        if (isServed) continue;
        rows.push_back(routeRow(
            route.route,
            [](HttpRouteRequest, HttpResponder responder) { responder.respond(unavailableReply()); },
            nullptr));
    }
    return rows;
}

void ApiRouter::routeRequest(HttpRouteRequest request, HttpResponder responder) {
    const std::shared_ptr<NetworkServer> server = server_.lock();
    if (!server) {
        responder.respond(unavailableReply());
        return;
    }
    const std::string& path = request.head.path;
    // The gates are read anew for every request and close every method, also on paths without a row.
    if ((isScreenshotPath(path) && !server->allowRemoteScreenshots()) ||
        (isFileBrowsingPath(path) && !server->allowRemoteFileBrowsing())) {
        responder.respond(errorReply(403, "disabled_on_mac"));
        return;
    }
    const auto row = std::find_if(table_.begin(), table_.end(), [&](const RouteRow& candidate) {
        return candidate.beforeRouting == PreRoutingHandler::none && candidate.serves(request.head.method) &&
               candidate.path == path;
    });
    if (row == table_.end() || !row->handler) {
        // A route of the table whose service this host lacks is unavailable; anything else is unknown.
        if (matchApiRoute(request.head.method, path)) {
            responder.respond(unavailableReply());
        } else {
            responder.respond(errorReply(404, "no route " + path));
        }
        return;
    }
    runRow(*row, std::move(request), holdingServerUntilAnswered(server, std::move(responder)));
}

void ApiRouter::runRow(const RouteRow& row, HttpRouteRequest request, HttpResponder responder) {
    // A handler that throws has its responder, which it took by value, answer 500 as it goes.
    try {
        onExecutor(row.handler, row.executor)(std::move(request), std::move(responder));
    } catch (const std::exception& e) {
        log().error(std::string("route handler failed: ") + e.what());
    } catch (...) {
        log().error("route handler failed");
    }
}

}  // namespace tavlin
