#pragma once

#include <memory>

#include "TavlinMac/services/command_services.h"

namespace tavlin {

class Displays;
class NetworkServer;

// What the command and control routes call in the running program: the server's input engine and
// services, the platform's display list, and the stand-ins for what is not built yet. Holds the
// server weakly (the server owns the router that holds this). `system` takes the overviews, panels,
// launchers, spaces and application switching, `windowActions` tiling, window control, close-all and
// the grab; an empty one is the stand-in.
std::shared_ptr<const CommandContext> makeCommandContext(const std::shared_ptr<NetworkServer>& server,
                                                         std::shared_ptr<Displays> displays,
                                                         std::shared_ptr<SystemInterfaceActions> system = nullptr,
                                                         std::shared_ptr<SystemInterfaceActions> windowActions = nullptr);

}  // namespace tavlin
