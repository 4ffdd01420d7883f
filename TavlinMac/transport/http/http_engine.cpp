#include "TavlinMac/transport/http/http_engine.h"

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <functional>
#include <mutex>
#include <optional>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "TavlinMac/transport/http/http_body.h"
#include "TavlinMac/transport/http/http_camera_stream.h"
#include "TavlinMac/transport/http/http_engine_host.h"
#include "TavlinMac/transport/http/http_stream_handlers.h"
#include "TavlinMac/transport/http/request_authenticator.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/strings.h"
#include "kit/constants.h"
#include "kit/crypto.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("http");
    return logger;
}

// Header names as the parsed head keeps them.
const std::string kDeviceHeader = asciiLowercased(CVConstants::deviceHeader);
const std::string kTimestampHeader = asciiLowercased(CVConstants::timestampHeader);
const std::string kSignatureHeader = asciiLowercased(CVConstants::signatureHeader);
const std::string kNonceHeader = asciiLowercased(CVConstants::nonceHeader);
const std::string kBodySHA256Header = asciiLowercased(CVConstants::bodySHA256Header);
const std::string kLocalTokenHeaderName = asciiLowercased(localTokenHeader);

constexpr std::string_view kCameraUpgradeAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: tavlin-cam-v1\r\nConnection: Upgrade\r\nContent-Length: "
    "0\r\n\r\n";

HTTPResponse optionsAnswer() {
    HTTPResponse response;
    response.statusCode = 204;
    response.statusText = "No Content";
    response.contentType = "text/plain";
    return response;
}

std::string headerOrEmpty(const ParsedHTTPHead& head, std::string_view lowerName) {
    const std::string* value = head.header(lowerName);
    return value ? *value : std::string();
}

}  // namespace

HttpConnectionEngine::HttpConnectionEngine(HttpEngineDependencies dependencies, HttpEngineSettings settings)
    : deps_(std::move(dependencies)), settings_(std::move(settings)) {
    if (!deps_.clock) deps_.clock = Clock::system();
    if (settings_.localLoopbackToken.empty()) {
        settings_.localLoopbackToken = CVCrypto::hexLower(CVCrypto::randomBytes(32));
    }
    if (deps_.cameraSink && deps_.authenticator) {
        std::weak_ptr<CameraStreamSink> sink = deps_.cameraSink;
        removalWatch_ = deps_.authenticator->observeRemovals([sink](const std::string& deviceID) {
            if (auto alive = sink.lock()) alive->endStreamOf(deviceID);
        });
    }
}

HttpConnectionEngine::~HttpConnectionEngine() = default;

void HttpConnectionEngine::stopRouting() {
    // The work the router drops may hold the last reference to this engine.
    const std::shared_ptr<HttpRouter> router = deps_.router;
    if (router) router->stop();
}

bool HttpConnectionEngine::isRunning() const {
    return !deps_.host || deps_.host->isRunning();
}

double HttpConnectionEngine::now() const {
    return deps_.clock->now();
}

asio::awaitable<bool> HttpConnectionEngine::handleConnection(asio::ip::tcp::socket socket) {
    co_return co_await handleConnection(HttpConnection::create(std::move(socket), settings_.timeouts));
}

asio::awaitable<bool> HttpConnectionEngine::handleConnection(std::shared_ptr<HttpConnection> connection) {
    Next next = Next::close;
    try {
        while (isRunning()) {
            next = co_await serveOne(*connection);
            if (next != Next::keepGoing) break;
        }
    } catch (const std::exception& e) {
        log().error(std::string("connection ended by an error: ") + e.what());
        next = Next::close;
    } catch (...) {
        log().error("connection ended by an unknown error");
        next = Next::close;
    }
    if (next == Next::handedOff) co_return true;
    connection->close();
    co_return false;
}

asio::awaitable<HttpConnectionEngine::Next> HttpConnectionEngine::serveOne(HttpConnection& connection) {
    HttpByteBuffer& buffer = connection.buffer();

    // Head: everything before the first blank line, within the size cap and the head deadline.
    connection.startHead();
    size_t searchFrom = 0;
    size_t headEnd = 0;
    while (true) {
        const std::string_view pending = buffer.view();
        headEnd = pending.find("\r\n\r\n", searchFrom);
        if (headEnd != std::string_view::npos) break;
        if (pending.size() > kMaxHeadBytes) co_return co_await refuse(connection, 400, "headers too large");
        searchFrom = pending.size() >= 3 ? pending.size() - 3 : 0;
        if (co_await connection.receiveTCPChunk(settings_.timeouts.headReceive) != ReceiveStatus::received) {
            co_return Next::close;
        }
    }
    connection.startBody();
    auto parsed = parseHTTPHead(buffer.view().substr(0, headEnd));
    buffer.consume(headEnd + 4);

    if (!parsed) co_return co_await refuse(connection, 400, "malformed http request");
    const ParsedHTTPHead& head = *parsed;
    if (hasInvalidContentLength(head)) co_return co_await refuse(connection, 400, "invalid content-length");
    if (hasUnsupportedTransferEncoding(head)) {
        co_return co_await refuse(connection, 400, "unsupported transfer-encoding");
    }
    if (head.header("origin")) co_return co_await refuse(connection, 403, "forbidden_origin");
    if (head.method == "OPTIONS") {
        co_return co_await answer(connection, optionsAnswer(), wantsKeepAlive(head));
    }

    const bool isLoopback = isLoopbackEndpoint(connection.remoteAddress());
    const CVTransportKind transport =
        deps_.host ? deps_.host->transportKind(connection) : CVTransportKind::lan;
    HTTPAuthOutcome outcome = authenticate(head, isLoopback, transport);
    if (auto* denied = std::get_if<HTTPAuthOutcome::denied>(&outcome.value)) {
        co_return co_await refuse(connection, 403, denied->reason);
    }
    auto& allowed = std::get<HTTPAuthOutcome::allowed>(outcome.value);

    if (deps_.streamHandlers && head.method == "POST" && head.path == CVConstants::Route::upload &&
        !asciiLowercased(contentTypeValue(head)).starts_with("multipart/form-data")) {
        const HTTPResponse response = co_await deps_.streamHandlers->handleStreamedUpload(
            head, allowed.bodyHash, allowed.hasNonce, connection);
        co_return co_await answer(connection, response, wantsKeepAlive(head) && !response.forceClose);
    }

    if (deps_.cameraSink && head.method == "POST" && head.path == CVConstants::Route::camStream) {
        co_return co_await upgradeToCameraStream(connection, allowed);
    }

    // A body that no hash covers is refused before a byte of it is read.
    if (declaresBody(head) && needsBodyHash(allowed, head.method) && !allowed.bodyHash) {
        co_return co_await refuse(connection, 403, "unauthorized");
    }
    auto body = co_await readBufferedBody(head, bufferedBodyLimit(head.path), connection);
    if (auto* error = std::get_if<BufferedBodyOutcome::error>(&body.value)) {
        co_return co_await answer(connection, error->response, false);
    }
    auto& bytes = std::get<BufferedBodyOutcome::ok>(body.value).body;
    // Hashing a large body would hold every other connection of the queue for its whole length.
    const auto check = [&] { return bodyPassesCheck(allowed, head.method, bytes); };
    const bool passes = deps_.streamHandlers && bytes.size() >= kOffQueueBodyCheckBytes
                            ? co_await deps_.streamHandlers->checkOffQueue(check)
                            : check();
    if (!passes) {
        co_return co_await refuse(connection, 403, "unauthorized");
    }

    if (deps_.streamHandlers && head.method == "GET" && head.path == CVConstants::Route::macFilesRaw) {
        const bool keep =
            co_await deps_.streamHandlers->streamRawFile(head, wantsKeepAlive(head), connection);
        co_return (keep && connection.isOpen()) ? Next::keepGoing : Next::close;
    }

    const bool keepAlive = wantsKeepAlive(head);
    HttpRouteRequest request{std::move(*parsed),       std::move(bytes), std::move(allowed.deviceID),
                             std::move(allowed.nonce), isLoopback,       transport};
    const HTTPResponse response = co_await route(std::move(request), connection);
    co_return co_await answer(connection, response, keepAlive && !response.forceClose);
}

HTTPAuthOutcome HttpConnectionEngine::authenticate(const ParsedHTTPHead& head, bool isLoopback,
                                                   CVTransportKind transport) {
    const std::string* device = head.header(kDeviceHeader);
    if (device && !device->empty()) {
        // A request that names a device is never open: it passes the signature check or nothing.
        auto nonce = trimmedHeader(head, kNonceHeader);
        auto bodyHash = trimmedHeader(head, kBodySHA256Header);
        const CVHMACVerificationResult result = deps_.authenticator->authenticateHTTP(
            *device, headerOrEmpty(head, kTimestampHeader), head.method, head.rawTarget,
            headerOrEmpty(head, kSignatureHeader), nonce, bodyHash, now());
        if (!result.isValid()) {
            const auto reason = result.reason();
            return {
                HTTPAuthOutcome::denied{reason && !reason->empty() ? std::string(*reason) : "unauthorized"}};
        }
        if (const auto rtt = roundTripMilliseconds(head); rtt && deps_.host) {
            deps_.host->reportRoundTrip(*device, transport, *rtt);
        }
        const bool hasNonce = nonce.has_value();
        return {HTTPAuthOutcome::allowed{*device, std::move(bodyHash), hasNonce, std::move(nonce)}};
    }

    if (head.method == "POST" && head.path == CVConstants::Route::pair) return {HTTPAuthOutcome::allowed{}};
    if (head.method == "GET" &&
        (head.path == CVConstants::Route::ping || head.path == CVConstants::Route::status)) {
        return {HTTPAuthOutcome::allowed{}};
    }
    if (isLoopback &&
        (head.path == CVConstants::Route::devices || head.path == CVConstants::Route::devicesRemove)) {
        const std::string* token = head.header(kLocalTokenHeaderName);
        if (token && !token->empty() &&
            CVCrypto::constantTimeEquals(std::string_view(*token),
                                         std::string_view(settings_.localLoopbackToken))) {
            return {HTTPAuthOutcome::allowed{}};
        }
    }
    return {HTTPAuthOutcome::denied{"unauthorized"}};
}

asio::awaitable<HttpConnectionEngine::Next> HttpConnectionEngine::refuse(HttpConnection& connection,
                                                                         int status, std::string_view error) {
    co_return co_await answer(connection, refusalResponse(status, error), false);
}

asio::awaitable<HttpConnectionEngine::Next> HttpConnectionEngine::answer(HttpConnection& connection,
                                                                         const HTTPResponse& response,
                                                                         bool keepAlive) {
    co_await connection.sendResponse(response, keepAlive);
    // A failed write has closed the connection; requests already buffered behind it are not served.
    co_return keepAlive&& connection.isOpen() ? Next::keepGoing : Next::close;
}

asio::awaitable<HttpConnectionEngine::Next> HttpConnectionEngine::upgradeToCameraStream(
    HttpConnection& connection, const HTTPAuthOutcome::allowed& outcome) {
    if (!outcome.deviceID) co_return co_await refuse(connection, 403, "unauthorized");
    auto key = deps_.authenticator->sessionKey(*outcome.deviceID);
    if (!key) co_return co_await refuse(connection, 403, "unauthorized");
    if (!co_await connection.sendRawData(kCameraUpgradeAnswer)) co_return Next::close;

    std::vector<uint8_t> leftover = connection.buffer().takeAll();
    if (deps_.host) deps_.host->cameraStreamTakingOver(connection);
    deps_.cameraSink->acceptStream(connection.release(), *outcome.deviceID, std::move(*key),
                                   std::move(leftover));
    // A removal between the key's lookup and the hand-over found no stream to end.
    if (!deps_.authenticator->sessionKey(*outcome.deviceID)) deps_.cameraSink->endStreamOf(*outcome.deviceID);
    co_return Next::handedOff;
}

asio::awaitable<HTTPResponse> HttpConnectionEngine::route(HttpRouteRequest request,
                                                          HttpConnection& connection) {
    // An answer given while the router is still being called is taken at once; a later one, from
    // any thread, resumes the coroutine on its own executor. A connection that closes meanwhile
    // resumes it at once, so the coroutine does not outlive the connection; the router's late
    // answer is then dropped.
    struct Pending {
        std::mutex mutex;
        std::optional<HTTPResponse> ready;
        std::function<void(HTTPResponse)> resume;
    };
    auto pending = std::make_shared<Pending>();
    auto deliver = [pending](HTTPResponse response) {
        std::function<void(HTTPResponse)> resume;
        {
            std::lock_guard lock(pending->mutex);
            if (!pending->resume) {
                if (!pending->ready) pending->ready = std::move(response);
                return;
            }
            resume = std::move(pending->resume);
        }
        resume(std::move(response));
    };
    connection.setOnClose([deliver] { deliver(refusalResponse(503, "connection closed")); });
    try {
        deps_.router->routeRequest(std::move(request), HttpResponder(deliver));
    } catch (const std::exception& e) {
        log().error(std::string("router failed: ") + e.what());
    } catch (...) {
        log().error("router failed");
    }
    std::optional<HTTPResponse> answered;
    {
        std::lock_guard lock(pending->mutex);
        answered = std::exchange(pending->ready, std::nullopt);
    }
    if (!answered) {
        auto initiate = [pending](auto handler) {
            using Handler = decltype(handler);
            auto executor = asio::get_associated_executor(handler);
            auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
            auto resume = [slot, executor](HTTPResponse response) {
                asio::post(executor, [slot, response = std::move(response)]() mutable {
                    if (!slot->has_value()) return;
                    Handler handler = std::move(**slot);
                    slot->reset();
                    std::move(handler)(std::move(response));
                });
            };
            std::unique_lock lock(pending->mutex);
            if (pending->ready) {
                HTTPResponse response = std::move(*pending->ready);
                lock.unlock();
                resume(std::move(response));
                return;
            }
            pending->resume = std::move(resume);
        };
        answered = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(HTTPResponse)>(
            initiate, asio::use_awaitable);
    }
    connection.setOnClose(nullptr);
    co_return std::move(*answered);
}

}  // namespace tavlin
