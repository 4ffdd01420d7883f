#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/server/network_interfaces.h"

namespace tavlin {

class Clock;
class NetworkServer;

// The API router: the two feature gates, the route table, and the routes of pairing, status and the
// device list. The routes of other services are handed in; a row whose handler is missing answers
// 500 "unavailable". The router keeps nothing between requests and adds no headers of its own.
class ApiRouter final : public HttpRouter {
  public:
    // Gets the request on the network queue and answers through the responder, at once or later from
    // any thread. Blocking work belongs on a queue of the handler's own.
    using RouteHandler = std::function<void(HttpRouteRequest request, HttpResponder responder)>;
    using WorkExecutor = std::function<void(std::function<void()> work)>;

    struct Services {
        // Ports, gate settings, local token, and the services the routes read (device store, input
        // engine, front application, microphone, screen capture, computer name). Held weakly, as the
        // server owns the router through its HTTP engine; a routed request holds it until answered.
        std::weak_ptr<NetworkServer> server;
        std::shared_ptr<Clock> clock;  // the system clock when empty
        // This computer's addresses for trusted status answers; those of the server's network when empty.
        std::function<std::vector<EndpointCandidate>()> endpointCandidates;
        // The program's version: this build's when absent, "1.0.0" when empty.
        std::optional<std::string> companionVersion;
        // Where pairing, status and the device routes run: they write the device files and ask the input
        // engine, which the network queue must not wait for. A process-wide serial queue when empty; it is
        // not the router's, so work that drops the last hold of the server never ends its own thread.
        WorkExecutor workExecutor;
        // Handlers of the routes other services serve; one given for a route the router serves itself is
        // not used.
        std::map<ApiRoute, RouteHandler> handlers;
    };

    explicit ApiRouter(Services services);
    ~ApiRouter() override;
    ApiRouter(const ApiRouter&) = delete;
    ApiRouter& operator=(const ApiRouter&) = delete;

    void routeRequest(HttpRouteRequest request, HttpResponder responder) override;

  private:
    struct OwnRoutes;

    static void runHandler(const RouteHandler& handler, HttpRouteRequest request, HttpResponder responder);

    std::weak_ptr<NetworkServer> server_;
    std::map<ApiRoute, RouteHandler> handlers_;
    WorkExecutor workExecutor_;
    // Shared with the work in flight, which may outlive the router.
    std::shared_ptr<const OwnRoutes> ownRoutes_;
};

}  // namespace tavlin
