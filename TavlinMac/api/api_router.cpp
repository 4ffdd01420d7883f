#include "TavlinMac/api/api_router.h"

#include <exception>
#include <utility>

#include "TavlinMac/api/device_routes.h"
#include "TavlinMac/api/pair_route.h"
#include "TavlinMac/api/ping_status_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/serial_queue.h"
#include "base/version.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("api");
    return logger;
}

bool isOwnRoute(ApiRoute route) {
    switch (route) {
        case ApiRoute::ping:
        case ApiRoute::status:
        case ApiRoute::pair:
        case ApiRoute::devices:
        case ApiRoute::devicesRemove:
            return true;
        default:
            return false;
    }
}

void runOnSharedRouteQueue(std::function<void()> work) {
    static SerialQueue queue("com.oxenfold.tavlin.api.routes");
    queue.async(std::move(work));
}

// A request with its answer channel, for work queues that take copyable tasks only. The server is
// released after the answer has gone (members go in reverse order).
struct PendingRequest {
    std::shared_ptr<NetworkServer> server;
    HttpRouteRequest request;
    HttpResponder responder;
};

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
};

ApiRouter::ApiRouter(Services services)
    : server_(std::move(services.server)),
      handlers_(std::move(services.handlers)),
      workExecutor_(services.workExecutor ? std::move(services.workExecutor) : runOnSharedRouteQueue) {
    auto own = std::make_shared<OwnRoutes>();
    own->clock = services.clock ? std::move(services.clock) : Clock::system();
    own->endpointCandidates = std::move(services.endpointCandidates);
    own->companionVersion = services.companionVersion.value_or(std::string(programVersion));
    if (own->companionVersion.empty()) own->companionVersion = "1.0.0";
    ownRoutes_ = std::move(own);
}

ApiRouter::~ApiRouter() = default;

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
    const std::optional<ApiRoute> route = matchApiRoute(request.head.method, path);
    if (!route) {
        responder.respond(errorReply(404, "no route " + path));
        return;
    }
    if (!isOwnRoute(*route)) {
        const auto handler = handlers_.find(*route);
        if (handler == handlers_.end() || !handler->second) {
            responder.respond(unavailableReply());
        } else {
            runHandler(handler->second, std::move(request),
                       holdingServerUntilAnswered(server, std::move(responder)));
        }
        return;
    }
    auto pending =
        std::make_shared<PendingRequest>(PendingRequest{server, std::move(request), std::move(responder)});
    workExecutor_([own = ownRoutes_, route = *route, pending] {
        try {
            pending->responder.respond(own->answer(route, *pending->server, pending->request));
        } catch (const std::exception& e) {
            log().error(std::string("route failed: ") + e.what());
            pending->responder.respond(errorReply(500, "internal error"));
        }
    });
}

void ApiRouter::runHandler(const RouteHandler& handler, HttpRouteRequest request, HttpResponder responder) {
    // A handler that throws has its responder, which it took by value, answer 500 as it goes.
    try {
        handler(std::move(request), std::move(responder));
    } catch (const std::exception& e) {
        log().error(std::string("route handler failed: ") + e.what());
    } catch (...) {
        log().error("route handler failed");
    }
}

}  // namespace tavlin
