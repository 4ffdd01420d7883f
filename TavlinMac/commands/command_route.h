#pragma once

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

// The one-line command language: the word `c` and a few short query keys, or a system action given
// as a JSON body or by its wire name. Answers through `responder`, at once for queued input and after
// the action for awaited ones; the caller's thread may block meanwhile, so it must not be a network
// queue.
void handleCommand(const CommandContext& context, const HttpRouteRequest& request, HttpResponder responder);

}  // namespace tavlin
