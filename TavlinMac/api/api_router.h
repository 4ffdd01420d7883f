#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/api/route_executors.h"
#include "TavlinMac/api/route_table.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/server/network_interfaces.h"

namespace tavlin {

class Clock;
class NetworkServer;

// The API router: the two feature gates, the route table, and the routes of pairing, status and the
// device list. The routes of other services are handed in as rows (or as handlers by route); a route
// of apiRouteTable without a row answers 500 "unavailable", a path without one 404. The router keeps
// nothing between requests and adds no headers of its own. It owns the threads the rows run on (see
// RouteExecutors), and the server's stop ends their work.
class ApiRouter final : public HttpRouter {
  public:
    // Gets the request on the network queue and answers through the responder, at once or later from
    // any thread. Blocking work belongs on the router's executors.
    using RouteHandler = tavlin::RouteHandler;
    using WorkExecutor = tavlin::WorkExecutor;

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
        // The threads the rows run on; the router makes its own when empty. The route groups take their
        // executors from here (routeWorkOf), so the router owns what its rows run on.
        std::shared_ptr<RouteExecutors> executors;
        // Where pairing, status and the device routes run: they write the device files and ask the input
        // engine, which the network queue must not wait for. The executors' pool when empty.
        WorkExecutor workExecutor;
        // The rows other services serve, in matching order; a row for a route the router serves itself
        // is not used, and the rows the HTTP engine answers before routing are there to be read.
        RouteRows routes;
        // Handlers by route, run on the network queue, after the rows; one given for a route the router
        // serves itself is not used.
        std::map<ApiRoute, RouteHandler> handlers;
    };

    // The routes the router answers itself, on the services' work executor.
    static constexpr std::array<ApiRoute, 5> ownRoutes = {ApiRoute::ping, ApiRoute::status, ApiRoute::pair,
                                                          ApiRoute::devices, ApiRoute::devicesRemove};
    // Rows answering "unavailable" for the routes of apiRouteTable that neither the router nor
    // `served` serves: what a program without those services puts in its table.
    static RouteRows unavailableRows(const RouteRows& served);

    explicit ApiRouter(Services services);
    ~ApiRouter() override;
    ApiRouter(const ApiRouter&) = delete;
    ApiRouter& operator=(const ApiRouter&) = delete;

    void routeRequest(HttpRouteRequest request, HttpResponder responder) override;
    // Drops the queued work of the rows (each request answered with an error) and waits for the work
    // under way (see RouteExecutors::stop). Requests routed later run as before.
    void stop() override;

    // The table as the router matches it: its own rows, then the rows handed in, then the handlers
    // handed in by route.
    const RouteRows& table() const { return table_; }

  private:
    struct OwnRoutes;

    static void runRow(const RouteRow& row, HttpRouteRequest request, HttpResponder responder);

    std::weak_ptr<NetworkServer> server_;
    RouteRows table_;
    // Last: its work ends before the rows go.
    std::shared_ptr<RouteExecutors> executors_;
};

// The executors of the services' router, made when there are none yet: what the route groups run on.
RouteWork routeWorkOf(ApiRouter::Services& services);

}  // namespace tavlin
