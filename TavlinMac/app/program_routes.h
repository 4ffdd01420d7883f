#pragma once

#include <memory>

#include "TavlinMac/api/api_router.h"

namespace tavlin {

class Displays;
class NetworkServer;
class SystemInterfaceActions;

// What the program's routes use beyond the server's services.
struct ProgramRouteServices {
    // The display list of the display routes.
    std::shared_ptr<Displays> displays;
    // The system interface (overviews, panels, launchers, spaces, application switching) and the window
    // actions (tiling, window control, close-all, the grab); an empty one is the stand-in.
    std::shared_ptr<SystemInterfaceActions> system;
    std::shared_ptr<SystemInterfaceActions> windowActions;
};

// The program's route table as the router takes it: every feature's rows with its group's context,
// on the executors the router will own (its pool and gates, made here), "unavailable" rows for the
// routes whose services this program lacks, and the rows the HTTP engine answers before routing. The
// router adds its own rows (pairing, status, devices).
ApiRouter::Services programRouterServices(const std::shared_ptr<NetworkServer>& server,
                                          const ProgramRouteServices& extras);
// The router over that table.
std::shared_ptr<ApiRouter> makeProgramRouter(const std::shared_ptr<NetworkServer>& server,
                                             const ProgramRouteServices& extras);

}  // namespace tavlin
