#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/http_request.h"
#include "TavlinMac/transport/http/http_response.h"
#include "kit/wire_enums.h"

namespace tavlin {

// What the engine hands the router for one authenticated request.
struct HttpRouteRequest {
    ParsedHTTPHead head;
    std::vector<uint8_t> body;            // possibly empty
    std::optional<std::string> deviceID;  // absent for open and loopback-token requests
    std::optional<std::string> nonce;     // absent unless the request carried one
    bool isLoopback = false;
    CVTransportKind transport = CVTransportKind::lan;
};

// The one-time answer channel of a routed request. The router may answer at once or later from
// any thread. A responder dropped without an answer answers 500 "internal error", so a request can
// never hang its connection.
class HttpResponder {
  public:
    using Deliver = std::function<void(HTTPResponse)>;

    explicit HttpResponder(Deliver deliver) : deliver_(std::move(deliver)) {}
    HttpResponder(HttpResponder&& other) noexcept : deliver_(std::move(other.deliver_)) {
        other.deliver_ = nullptr;
    }
    HttpResponder& operator=(HttpResponder&& other) noexcept;
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;
    ~HttpResponder();

    // Only the first answer counts.
    void respond(HTTPResponse response);
    bool hasResponded() const { return !deliver_; }

  private:
    Deliver deliver_;
};

// The API router as the engine sees it. It must answer every request exactly once through the
// responder and never throw.
class HttpRouter {
  public:
    virtual ~HttpRouter() = default;
    virtual void routeRequest(HttpRouteRequest request, HttpResponder responder) = 0;
    // The server stops: work the router queued for requests ends (answered with an error when it has
    // not started) and its threads are let go. Requests routed afterwards are served again.
    virtual void stop() {}
};

// A router whose answer is ready when its handler returns.
class SyncHttpRouter : public HttpRouter {
  public:
    void routeRequest(HttpRouteRequest request, HttpResponder responder) final;

  protected:
    virtual HTTPResponse handle(const HttpRouteRequest& request) = 0;
};

}  // namespace tavlin
