#pragma once

#include <memory>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/route_table.h"
#include "TavlinMac/services/command_services.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

// The one-line command language: the word `c` and a few short query keys, or a system action given
// as a JSON body or by its wire name. Answers through `responder`, at once for queued input and after
// the action for awaited ones; the caller's thread may block meanwhile, so it must not be a network
// queue.
void handleCommand(const CommandContext& context, const HttpRouteRequest& request, HttpResponder responder);

// Its row when the audio service, the engine, the system interface and the bridges are all there: run
// on the pool, except the writes to a window (moves, resizes, closes, tiling, the grab's begin and
// end), which run one at a time in arrival order behind the window-writes gate.
RouteRows commandRouteRows(std::shared_ptr<const CommandContext> context, const RouteWork& work);

// Adds the command, volume, power, mixer and display routes to the router's rows, run on the router's
// executors (routeWorkOf), or all on `executor` when one is given; never on the network queue.
void addCommandRoutes(ApiRouter::Services& services, std::shared_ptr<const CommandContext> context,
                      ApiRouter::WorkExecutor executor = nullptr);

}  // namespace tavlin
