#pragma once

#include <string>

#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

// The error reply of the API: the status with {"ok":false,"error":text}. The connection stays open.
HTTPResponse errorReply(int status, std::string error);
// The message reply: 200 with {"ok":true,"message":text}.
HTTPResponse messageReply(std::string message);

// The answer of a route whose service this host does not (yet) have: never a success.
inline constexpr std::string_view routeUnavailableError = "unavailable";
HTTPResponse unavailableReply();

}  // namespace tavlin
