#pragma once

// Doubles for driving the HTTP engine over loopback: a recording router, host and camera sink, and a
// small server that runs the engine on its own thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "TavlinMac/transport/http/http_camera_stream.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_engine_host.h"
#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

class DeviceStore;
class NetworkServer;

// Answers 200 with a JSON echo of what it received ({"ok":true,"method","path","body","device_id",
// "nonce","loopback"}) unless a handler is set for the path. Records every request.
class TestRouter final : public HttpRouter {
  public:
    using Handler = std::function<HTTPResponse(const HttpRouteRequest&)>;
    using AsyncHandler = std::function<void(HttpRouteRequest, HttpResponder)>;

    void setHandler(const std::string& path, Handler handler);
    void setAsyncHandler(const std::string& path, AsyncHandler handler);

    void routeRequest(HttpRouteRequest request, HttpResponder responder) override;

    std::vector<HttpRouteRequest> requests() const;
    size_t requestCount() const;

    static HTTPResponse echo(const HttpRouteRequest& request);

  private:
    mutable std::mutex mutex_;
    std::vector<HttpRouteRequest> requests_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, AsyncHandler> asyncHandlers_;
};

// The real pair route over a store alone (the name "Test Mac", UDP port 0), with `now` read at each
// request.
TestRouter::Handler pairRouteHandler(DeviceStore& store, std::function<double()> now);

// Puts an HTTP engine with default settings behind the server's TCP listener, before it starts:
// requests signed by the store's devices, routed by `router`.
void attachHttpEngine(NetworkServer& server, std::shared_ptr<HttpRouter> router, std::shared_ptr<DeviceStore> store);

class RecordingEngineHost final : public HttpEngineHost {
  public:
    struct RoundTrip {
        std::string deviceID;
        CVTransportKind transport;
        int latencyMs;
    };

    std::atomic<bool> running{true};
    std::atomic<CVTransportKind> transport{CVTransportKind::lan};

    bool isRunning() override { return running.load(); }
    CVTransportKind transportKind(const HttpConnection&) override { return transport.load(); }
    void reportRoundTrip(const std::string& deviceID, CVTransportKind kind, int latencyMs) override;
    void cameraStreamTakingOver(const HttpConnection&) override { ++cameraTakeovers_; }

    std::vector<RoundTrip> roundTrips() const;
    int cameraTakeovers() const { return cameraTakeovers_.load(); }

  private:
    mutable std::mutex mutex_;
    std::vector<RoundTrip> roundTrips_;
    std::atomic<int> cameraTakeovers_{0};
};

// Keeps every upgraded connection as a plain descriptor so tests can read what the phone streams.
class RecordingCameraSink final : public CameraStreamSink {
  public:
    struct Stream {
        int fd = -1;
        std::string deviceID;
        CVSessionKey sessionKey;
        std::vector<uint8_t> leftover;
    };

    ~RecordingCameraSink() override;
    void acceptStream(asio::ip::tcp::socket socket, std::string deviceID, CVSessionKey sessionKey,
                      std::vector<uint8_t> leftover) override;
    void endStreamOf(const std::string& deviceID) override;
    // The devices whose streams were ended, in order.
    std::vector<std::string> endedDevices();

    // Waits for the next accepted stream.
    std::optional<Stream> waitForStream(double timeoutSeconds);
    // Reads up to count bytes from a stream's descriptor within the time-out.
    static std::string read(const Stream& stream, size_t count, double timeoutSeconds);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stream> streams_;
    size_t handedOut_ = 0;
    std::vector<std::string> ended_;
};

// Runs one engine on a one-thread io_context behind a loopback listener on an ephemeral port.
class TestHttpServer {
  public:
    explicit TestHttpServer(HttpEngineDependencies dependencies, HttpEngineSettings settings = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t port() const { return port_; }
    HttpConnectionEngine& engine() { return engine_; }

    // Results of handleConnection as connections end, in order.
    std::vector<bool> endedConnections() const;
    // Waits until at least count connections have ended.
    bool waitForEndedConnections(size_t count, double timeoutSeconds);

  private:
    asio::awaitable<void> acceptConnections();

    HttpConnectionEngine engine_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> ended_;
    std::thread thread_;
};

}  // namespace tavlin
