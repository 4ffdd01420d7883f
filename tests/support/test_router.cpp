// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tests/support/test_router.h"
#include "TavlinMac/api/pair_route.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_response.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/json_model.h"
#include "kit/models_pairing.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include "kit/crypto.h"

namespace tavlin {

// MARK: TestRouter

void TestRouter::setHandler(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void TestRouter::setAsyncHandler(const std::string& path, AsyncHandler handler) {
    std::lock_guard lock(mutex_);
    asyncHandlers_[path] = std::move(handler);
}

void TestRouter::routeRequest(HttpRouteRequest request, HttpResponder responder) {
    Handler handler;
    AsyncHandler asyncHandler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (auto it = handlers_.find(request.head.path); it != handlers_.end()) handler = it->second;
        if (auto it = asyncHandlers_.find(request.head.path); it != asyncHandlers_.end()) {
            asyncHandler = it->second;
        }
    }
    if (asyncHandler) {
        asyncHandler(std::move(request), std::move(responder));
    } else {
        responder.respond(handler ? handler(request) : echo(request));
    }
}

HTTPResponse TestRouter::echo(const HttpRouteRequest& request) {
    nlohmann::ordered_json body;
    body["ok"] = true;
    body["method"] = request.head.method;
    body["path"] = request.head.path;
    body["query"] = request.head.queryItems;
    body["body_bytes"] = request.body.size();
    body["body_sha256"] = CVCrypto::sha256Hex(request.body);
    if (request.deviceID) body["device_id"] = *request.deviceID;
    if (request.nonce) body["nonce"] = *request.nonce;
    body["loopback"] = request.isLoopback;
    return makeJSONResponse(200, body.dump(), {}, false);
}

std::vector<HttpRouteRequest> TestRouter::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t TestRouter::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// MARK: RecordingEngineHost

void RecordingEngineHost::reportRoundTrip(const std::string& deviceID, CVTransportKind kind, int latencyMs) {
    std::lock_guard lock(mutex_);
    roundTrips_.push_back({deviceID, kind, latencyMs});
}

std::vector<RecordingEngineHost::RoundTrip> RecordingEngineHost::roundTrips() const {
    std::lock_guard lock(mutex_);
    return roundTrips_;
}

// MARK: RecordingCameraSink

RecordingCameraSink::~RecordingCameraSink() {
    for (const Stream& stream : streams_) ::close(stream.fd);
}

void RecordingCameraSink::acceptStream(asio::ip::tcp::socket socket, std::string deviceID,
                                       CVSessionKey sessionKey, std::vector<uint8_t> leftover) {
    std::error_code ec;
    const int fd = socket.release(ec);
    std::lock_guard lock(mutex_);
    streams_.push_back(Stream{ec ? -1 : fd, std::move(deviceID), std::move(sessionKey), std::move(leftover)});
    changed_.notify_all();
}

void RecordingCameraSink::endStreamOf(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    ended_.push_back(deviceID);
}

std::vector<std::string> RecordingCameraSink::endedDevices() {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::optional<RecordingCameraSink::Stream> RecordingCameraSink::waitForStream(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return streams_.size() > handedOut_; })) {
        return std::nullopt;
    }
    return streams_[handedOut_++];
}

std::string RecordingCameraSink::read(const Stream& stream, size_t count, double timeoutSeconds) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{stream.fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[4096];
        const ssize_t got = ::recv(stream.fd, chunk, std::min(sizeof chunk, count - out.size()), 0);
        if (got <= 0) break;
        out.append(chunk, static_cast<size_t>(got));
    }
    return out;
}

// MARK: TestHttpServer

TestHttpServer::TestHttpServer(HttpEngineDependencies dependencies, HttpEngineSettings settings)
    : engine_(std::move(dependencies), std::move(settings)),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, acceptConnections(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

asio::awaitable<void> TestHttpServer::acceptConnections() {
    while (true) {
        std::error_code ec;
        asio::ip::tcp::socket socket =
            co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        asio::co_spawn(io_, engine_.handleConnection(std::move(socket)),
                       [this](std::exception_ptr, bool result) {
                           std::lock_guard lock(mutex_);
                           ended_.push_back(result);
                           changed_.notify_all();
                       });
    }
}

TestHttpServer::~TestHttpServer() {
    asio::post(io_, [this] {
        std::error_code ec;
        acceptor_.close(ec);
    });
    io_.stop();
    thread_.join();
}

std::vector<bool> TestHttpServer::endedConnections() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool TestHttpServer::waitForEndedConnections(size_t count, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return ended_.size() >= count; });
}

void attachHttpEngine(NetworkServer& server, std::shared_ptr<HttpRouter> router, std::shared_ptr<DeviceStore> store) {
    HttpEngineDependencies dependencies;
    dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(std::move(store));
    dependencies.router = std::move(router);
    dependencies.host = server.httpEngineHost();
    dependencies.streamHandlers = server.streamTransferHandlers();
    HttpEngineSettings settings;
    settings.localLoopbackToken = server.localLoopbackToken();
    server.setHttpEngine(std::make_shared<HttpConnectionEngine>(dependencies, settings));
}

TestRouter::Handler pairRouteHandler(DeviceStore& store, std::function<double()> now) {
    return [&store, now = std::move(now)](const HttpRouteRequest& request) {
        return answerPair(store, request.body, now(), "Test Mac", 0);
    };
}

}  // namespace tavlin
