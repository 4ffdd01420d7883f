#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/json_model.h"

namespace tavlin {

using HTTPHeaderMap = std::map<std::string, std::string>;

// One answer of the HTTP API. Building it never touches a connection; the engine writes it.
struct HTTPResponse {
    int statusCode = 200;
    std::string statusText = "OK";
    std::string contentType;
    std::vector<uint8_t> body;
    HTTPHeaderMap extraHeaders;  // written as given, after the fixed lines
    bool forceClose = false;     // end the connection after this answer whatever the request asked
};

// The standard reason phrase of a status code (empty for a code without one).
std::string_view statusText(int statusCode);

inline constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

// A JSON body already encoded, as the answer of the given status.
HTTPResponse makeJSONResponse(int status, std::string json, HTTPHeaderMap extraHeaders, bool forceClose);

// Encodes a response model of the kit as "application/json; charset=utf-8" (compact, keys in the
// model's order, absent optionals left out). A model that cannot be encoded (a non-finite number)
// gives the body {"ok":false} with the status unchanged.
template <JSONModel M>
HTTPResponse jsonResponse(int status, const M& body, HTTPHeaderMap extraHeaders = {},
                          bool forceClose = false) {
    return makeJSONResponse(status, encodeResponseBody(body), std::move(extraHeaders), forceClose);
}

// The engine's refusal: a SimpleStatusResponse with ok false and the error text, no extra headers,
// and forceClose, so the connection ends after it.
HTTPResponse refusalResponse(int status, std::string_view error);

// The head of a response as written on the wire: the status line with the standard reason phrase of
// the code (statusText only for a code that has none), Content-Type, Content-Length, the
// default Cache-Control unless an extra header is named exactly "Cache-Control", Connection, the extra
// headers, and the blank line. Header names or values holding CR, LF or NUL are never written: such
// an extra header is dropped and such a content type becomes "application/octet-stream".
std::string responseHead(const HTTPResponse& response, bool keepAlive);

}  // namespace tavlin
