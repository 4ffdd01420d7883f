#pragma once

#include <vector>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/services/command_services.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

class Displays;

// The small control routes. Each answers one request and may block on its service.

// Volume by query keys ("a"/"action", "v"/"set", "m", "d"/"delta") and a loose JSON body.
HTTPResponse handleVolume(const CommandContext& context, const HttpRouteRequest& request);
// "lock" or "sleep" from the query ("a"/"action") or a loose JSON body.
HTTPResponse handlePower(const CommandContext& context, const HttpRouteRequest& request);
// The volume and brightness rails; always answers their state.
HTTPResponse handleMixerControl(const CommandContext& context, const HttpRouteRequest& request);
// The display list, main display first.
HTTPResponse screenInfoList(const CommandContext& context);
HTTPResponse handleSetMainDisplay(const CommandContext& context, const HttpRouteRequest& request);

// The platform's displays as the display routes list them: main display first, then by left edge.
std::vector<ScreenInfo> listedDisplays(Displays& displays);

// Adds the command, volume, power, mixer and display routes to the router's handlers. Requests are
// answered on `executor` (a queue of the routes' own when empty), never on the network queue.
void addCommandRoutes(ApiRouter::Services& services, std::shared_ptr<const CommandContext> context,
                      ApiRouter::WorkExecutor executor = nullptr);

}  // namespace tavlin
