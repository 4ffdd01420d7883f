#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
// The body written when a model cannot be encoded.
inline constexpr std::string_view kJSONEncodingFallback = R"({"ok":false})";

HTTPResponse makeJSONResponse(int status, std::string json, HTTPHeaderMap extraHeaders, bool forceClose);

namespace detail {

template <class T>
std::string encodeJSONBody(const T& body) {
    if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>) {
        return nlohmann::ordered_json(body).dump();
    } else if constexpr (requires { body.toJSON(); }) {
        const auto json = body.toJSON();
        if constexpr (requires { json.dump(); }) {
            return json.dump();
        } else {
            return std::string(json);
        }
    } else {
        static_assert(std::is_constructible_v<nlohmann::json, const T&>,
                      "body type cannot be encoded as JSON");
        return nlohmann::json(body).dump();
    }
}

}  // namespace detail

// Encodes a response model (any type nlohmann can build a JSON value from, keeping the model's key
// order when it writes into an ordered object) as "application/json; charset=utf-8". A model that
// cannot be encoded gives the body {"ok":false} with the status unchanged.
template <class T>
HTTPResponse jsonResponse(int status, const T& body, HTTPHeaderMap extraHeaders = {},
                          bool forceClose = false) {
    std::string json;
    try {
        json = detail::encodeJSONBody(body);
    } catch (...) {
        json = std::string(kJSONEncodingFallback);
    }
    return makeJSONResponse(status, std::move(json), std::move(extraHeaders), forceClose);
}

// The engine's refusal: {"ok":false,"error":<text>} with forceClose, so the connection ends after it.
HTTPResponse refusalResponse(int status, std::string_view error);

// The head of a response as written on the wire: the status line with the standard reason phrase of
// the code (statusText only for a code that has none), Content-Type, Content-Length, the
// default Cache-Control unless an extra header is named exactly "Cache-Control", Connection, the extra
// headers, and the blank line. Header names or values holding CR, LF or NUL are never written: such
// an extra header is dropped and such a content type becomes "application/octet-stream".
std::string responseHead(const HTTPResponse& response, bool keepAlive);

}  // namespace tavlin
