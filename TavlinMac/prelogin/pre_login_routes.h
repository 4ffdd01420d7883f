#pragma once

// The agent's HTTP answers: which paths and framings it serves, the two fixed answers of the
// editable-field probe and the reduced command language. Nothing here touches a connection.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TavlinMac/transport/http/http_request.h"
#include "kit/models_pairing.h"
#include "kit/models_status.h"

namespace tavlin {

class InjectionEngineCore;

namespace prelogin_http {

// Requests buffered without a complete head beyond this are refused; a body may not be larger.
inline constexpr size_t maxHeadBytes = 16'384;
inline constexpr size_t maxBodyBytes = 16'384;
// One receive takes at most this many bytes.
inline constexpr size_t maxReceiveBytes = 16'384;

// The four paths the agent serves, compared exactly.
bool isAllowedPath(std::string_view path);
// Unlike the application's engine, which serves chunked bodies, the agent refuses any
// Transfer-Encoding along with conflicting or malformed Content-Length framing.
bool hasInvalidContentLength(const ParsedHTTPHead& head);
// True when no body hash was sent, or when it is the SHA-256 of an empty body.
bool bodyHashMatches(const std::optional<std::string>& bodyHash);

// The login window's password field: the default answer, or the selection answer for sel=1.
EditableCheckResponse editableCheckAnswer(const ParsedHTTPHead& head);

struct CommandAnswer {
    SimpleStatusResponse body;
    int status = 200;
};
// Runs one command on the pre-login engine: a JSON release_all or key action first, else the query
// words. Only queues the input; answers ok for accepted work and 403 with the refusal word otherwise.
CommandAnswer handleCommand(const ParsedHTTPHead& head, std::span<const uint8_t> body,
                            InjectionEngineCore& engine);

}  // namespace prelogin_http
}  // namespace tavlin
