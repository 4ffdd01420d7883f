#pragma once

#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "TavlinMac/transport/http/http_request.h"
#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

class HttpConnection;

// The two requests that work on the connection themselves instead of a buffered body: a streamed
// (non-multipart) upload and a raw file download. Without handlers both go the ordinary way.
class HttpStreamHandlers {
  public:
    virtual ~HttpStreamHandlers() = default;

    // Consumes the upload body from the connection (its buffer first) and answers with the response
    // the engine writes.
    virtual asio::awaitable<HTTPResponse> handleStreamedUpload(const ParsedHTTPHead& head,
                                                               std::optional<std::string> expectedBodySHA256,
                                                               bool hasNonce, HttpConnection& connection) = 0;
    // Writes its own response; returns whether the connection stays open.
    virtual asio::awaitable<bool> streamRawFile(const ParsedHTTPHead& head, bool keepAlive,
                                                HttpConnection& connection) = 0;
    // Runs a check that takes a while (the hash of a large body) off the connection's queue, which
    // serves the other connections meanwhile; on the calling thread when the handlers have no other.
    virtual asio::awaitable<bool> checkOffQueue(std::function<bool()> check) { co_return check(); }
};

}  // namespace tavlin
