#pragma once

#include <memory>
#include <vector>

#include "TavlinMac/api/route_table.h"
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

// The rows of the volume, power and mixer routes when there is an audio service, and of the display
// routes when the displays can be listed, run on `executor`.
RouteRows systemControlRouteRows(std::shared_ptr<const CommandContext> context, WorkExecutor executor);

}  // namespace tavlin
