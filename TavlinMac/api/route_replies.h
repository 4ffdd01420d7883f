#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

// Reply shapes shared by the route handlers, and the body as the JSON readers take it.

inline std::string_view bodyText(std::span<const uint8_t> body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// The error reply of the API: the status with {"ok":false,"error":text}. The connection stays open.
HTTPResponse errorReply(int status, std::string error);
// The message reply: 200 with {"ok":true,"message":text}.
HTTPResponse messageReply(std::string message);

// The answer of a route whose service this host does not (yet) have: never a success.
inline constexpr std::string_view routeUnavailableError = "unavailable";
HTTPResponse unavailableReply();

// The reply of a paste the phone knows by its word ("pasted", "pasted 2"): 200 with the word, which it
// keeps; when the keystroke could not be posted, ok false and "unavailable" beside it.
HTTPResponse pastedReply(std::string message, bool posted);

}  // namespace tavlin
