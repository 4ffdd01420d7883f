#pragma once

// The HTTP/1.1 engine of the API: the request loop of one accepted TCP connection. Brings in Asio;
// the network server includes it in its source file only.

#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "TavlinMac/transport/http/http_auth.h"
#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/http/http_request.h"
#include "TavlinMac/transport/http/http_response.h"
#include "TavlinMac/transport/http/http_router.h"
#include "kit/wire_enums.h"

namespace tavlin {

class CameraStreamSink;
class Clock;
class HttpEngineHost;
class HttpStreamHandlers;
class RequestAuthenticator;

inline constexpr size_t kMaxHeadBytes = 65'536;
// Bodies from this size on are checked against their hash off the connection's queue.
inline constexpr size_t kOffQueueBodyCheckBytes = 1 << 20;

struct HttpEngineSettings {
    HttpTimeouts timeouts;
    // The per-launch token that lets a loopback peer manage devices; made from 32 random bytes
    // (64 lower-case hexadecimal digits) when left empty. Never logged.
    std::string localLoopbackToken;
};

// Everything the engine calls besides the connection. The authenticator and the router are needed;
// the others may be left out (see HttpEngineHost for the defaults; without a camera sink or stream
// handlers those requests go the ordinary way to the router).
struct HttpEngineDependencies {
    std::shared_ptr<RequestAuthenticator> authenticator;
    std::shared_ptr<HttpRouter> router;
    std::shared_ptr<Clock> clock;  // wall time for signatures; the system clock when empty
    std::shared_ptr<HttpEngineHost> host;
    std::shared_ptr<CameraStreamSink> cameraSink;
    std::shared_ptr<HttpStreamHandlers> streamHandlers;
};

class HttpConnectionEngine {
  public:
    HttpConnectionEngine(HttpEngineDependencies dependencies, HttpEngineSettings settings = {});
    ~HttpConnectionEngine();
    HttpConnectionEngine(const HttpConnectionEngine&) = delete;
    HttpConnectionEngine& operator=(const HttpConnectionEngine&) = delete;

    // Serves requests on one connection until it ends. True only when the connection went to the
    // camera stream; otherwise the connection has been closed when this returns. Never throws. Run it
    // on the socket's executor (a strand or a one-thread io_context).
    asio::awaitable<bool> handleConnection(std::shared_ptr<HttpConnection> connection);
    asio::awaitable<bool> handleConnection(asio::ip::tcp::socket socket);

    // Decides a request head: a valid signature of a paired device, an open request (pair, ping,
    // status) or a loopback-token request; anything else is denied.
    HTTPAuthOutcome authenticate(const ParsedHTTPHead& head, bool isLoopback, CVTransportKind transport);

    // Tells the router that the server stops (HttpRouter::stop).
    void stopRouting();

    const std::string& localLoopbackToken() const { return settings_.localLoopbackToken; }
    const HttpEngineSettings& settings() const { return settings_; }

  private:
    enum class Next { keepGoing, close, handedOff };

    asio::awaitable<Next> serveOne(HttpConnection& connection);
    asio::awaitable<Next> refuse(HttpConnection& connection, int status, std::string_view error);
    asio::awaitable<Next> answer(HttpConnection& connection, const HTTPResponse& response, bool keepAlive);
    asio::awaitable<Next> upgradeToCameraStream(HttpConnection& connection,
                                                const HTTPAuthOutcome::allowed& outcome);
    // The router's answer; when the connection closes first, an answer nobody will read.
    asio::awaitable<HTTPResponse> route(HttpRouteRequest request, HttpConnection& connection);

    bool isRunning() const;
    double now() const;

    HttpEngineDependencies deps_;
    HttpEngineSettings settings_;
    // While it is held, the removal of a device ends its camera stream.
    std::shared_ptr<void> removalWatch_;
};

}  // namespace tavlin
