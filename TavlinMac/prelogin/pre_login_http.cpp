#include "TavlinMac/prelogin/pre_login_http.h"

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "TavlinMac/prelogin/pre_login_routes.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_auth.h"
#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/http/http_request.h"
#include "TavlinMac/transport/http/http_response.h"
#include "TavlinMac/transport/server/network_interfaces.h"
#include "base/logger.h"
#include "base/strings.h"
#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/host_platform.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("prelogin");
    return logger;
}

// Header names of the kit, looked up lower-cased.
std::string lowered(std::string_view name) { return asciiLowercased(name); }

std::string headerOrEmpty(const ParsedHTTPHead& head, std::string_view name) {
    const std::string* value = head.header(lowered(name));
    return value ? *value : std::string();
}

// Receives at most one agent-sized chunk into the buffer.
asio::awaitable<ReceiveStatus> receiveChunk(HttpConnection& connection, double timeoutSeconds) {
    HttpByteBuffer& buffer = connection.buffer();
    std::span<uint8_t> room = buffer.prepare(prelogin_http::maxReceiveBytes);
    size_t received = 0;
    const ReceiveStatus status = co_await connection.receiveTCPChunk(room, timeoutSeconds, received);
    buffer.commit(received);
    co_return status;
}

// A refusal ends the connection after it is sent.
asio::awaitable<bool> refuse(HttpConnection& connection, int status, std::string_view error) {
    co_await connection.sendResponse(refusalResponse(status, error), false);
    co_return false;
}

// An answer keeps the connection when the request asked for it and the send went through.
asio::awaitable<bool> answer(HttpConnection& connection, bool keepAlive, const HTTPResponse& response) {
    co_await connection.sendResponse(response, keepAlive);
    co_return keepAlive && connection.isOpen();
}

template <JSONModel M>
HTTPResponse answerOf(int status, const M& model, HTTPHeaderMap extraHeaders = {}) {
    return jsonResponse(status, model, std::move(extraHeaders));
}

}  // namespace

HttpTimeouts PreLoginConnectionHandler::defaultTimeouts() {
    HttpTimeouts timeouts;
    timeouts.headReceive = 25.0;
    timeouts.bodyReceive = 30.0;
    timeouts.send = 15.0;
    return timeouts;
}

PreLoginConnectionHandler::PreLoginConnectionHandler(std::weak_ptr<PreLoginServer> server, HttpTimeouts timeouts)
    : server_(std::move(server)), timeouts_(timeouts), fileWork_(std::make_unique<FileWorkExecutor>(1)) {}

PreLoginConnectionHandler::~PreLoginConnectionHandler() = default;

void PreLoginConnectionHandler::stop() { fileWork_->drain(); }

asio::awaitable<bool> PreLoginConnectionHandler::handleConnection(std::shared_ptr<HttpConnection> connection) {
    try {
        // The server is held weakly: its last owner may let go while a request is served, and its
        // destructor joins the network threads before any of its members go, so the pointer stays
        // good for as long as this task runs on them.
        while (true) {
            PreLoginServer* server = nullptr;
            if (auto owner = server_.lock()) server = owner.get();
            if (!server || !server->isRunning()) break;
            if (!co_await serveOne(*server, *connection)) break;
        }
    } catch (const std::exception& e) {
        log().error(std::string("agent connection ended by an error: ") + e.what());
    } catch (...) {
        log().error("agent connection ended by an unknown error");
    }
    connection->close();
    co_return false;
}

asio::awaitable<bool> PreLoginConnectionHandler::serveOne(PreLoginServer& server,
                                                                                     HttpConnection& connection) {
    HttpByteBuffer& buffer = connection.buffer();

    // The head: searched for in at most 16384 buffered bytes plus one receive.
    connection.startHead();
    size_t searchFrom = 0;
    size_t headEnd = 0;
    while (true) {
        const std::string_view pending = buffer.view();
        headEnd = pending.find("\r\n\r\n", searchFrom);
        if (headEnd != std::string_view::npos) break;
        if (pending.size() > prelogin_http::maxHeadBytes) co_return co_await refuse(connection, 400, "headers too large");
        searchFrom = pending.size() >= 3 ? pending.size() - 3 : 0;
        if (co_await receiveChunk(connection, timeouts_.headReceive) != ReceiveStatus::received) {
            co_return false;
        }
    }
    connection.startBody();
    auto parsed = parseHTTPHead(buffer.view().substr(0, headEnd), HeaderTrim::spaceSeparators);
    buffer.consume(headEnd + 4);
    if (!parsed) co_return co_await refuse(connection, 400, "malformed http request");
    const ParsedHTTPHead& head = *parsed;
    if (prelogin_http::hasInvalidContentLength(head)) co_return co_await refuse(connection, 400, "invalid content-length");
    if (head.header("origin")) co_return co_await refuse(connection, 403, "forbidden_origin");

    const bool keepAlive = wantsKeepAlive(head);
    const int64_t length = contentLength(head).value_or(0);
    if (head.method == "OPTIONS") {
        // Answered before any body is read: a body would be taken for the next request's head.
        if (length > 0) co_return co_await refuse(connection, 400, "invalid content-length");
        HTTPResponse noContent;
        noContent.statusCode = 204;
        noContent.statusText = "No Content";
        noContent.contentType = std::string(kJSONContentType);
        co_return co_await answer(connection, keepAlive, noContent);
    }
    if (!prelogin_http::isAllowedPath(head.path)) co_return co_await refuse(connection, 403, "prelogin_restricted");

    if (head.method == "GET" && (head.path == CVConstants::Route::status || head.path == CVConstants::Route::ping)) {
        if (length > 0) co_return co_await refuse(connection, 400, "invalid content-length");
        co_return co_await answerStatus(server, head, connection, keepAlive);
    }

    // Every other request is signed.
    if (const std::string refusal = co_await authenticate(server, head); !refusal.empty()) {
        co_return co_await refuse(connection, 403, refusal);
    }
    const auto nonce = trimmedHeader(head, lowered(CVConstants::nonceHeader));
    const auto bodyHash = trimmedHeader(head, lowered(CVConstants::bodySHA256Header));
    const bool hashRequired = nonce.has_value() || head.method == "GET";
    if (hashRequired && length > 0 && !bodyHash) co_return co_await refuse(connection, 403, "unauthorized");
    if (length > static_cast<int64_t>(prelogin_http::maxBodyBytes)) co_return co_await refuse(connection, 413, "payload too large");
    std::vector<uint8_t> body;
    if (length > 0) {
        if (!co_await readBody(connection, static_cast<size_t>(length))) {
            co_return co_await refuse(connection, 413, "payload too large");
        }
        body = buffer.take(static_cast<size_t>(length));
    }
    if (bodyHash) {
        const std::string actual = CVCrypto::sha256Hex(body);
        if (!CVCrypto::constantTimeEquals(std::string_view(actual), std::string_view(asciiLowercased(*bodyHash)))) {
            co_return co_await refuse(connection, 403, "unauthorized");
        }
    } else if (!body.empty() && hashRequired) {
        co_return co_await refuse(connection, 403, "unauthorized");
    }

    if (head.method == "GET" && head.path == CVConstants::Route::ed) {
        co_return co_await answer(connection, keepAlive, answerOf(200, prelogin_http::editableCheckAnswer(head)));
    }
    if ((head.method == "GET" || head.method == "POST") && head.path == CVConstants::Route::cmd) {
        const auto engine = server.injectionEngine();
        if (!engine) co_return co_await answer(connection, keepAlive, answerOf(403, SimpleStatusResponse{false, std::nullopt, "unavailable"}));
        const auto result = prelogin_http::handleCommand(head, body, *engine);
        co_return co_await answer(connection, keepAlive, answerOf(result.status, result.body));
    }
    co_return co_await refuse(connection, 403, "prelogin_restricted");
}

asio::awaitable<std::string> PreLoginConnectionHandler::authenticate(PreLoginServer& server,
                                                                     const ParsedHTTPHead& head) {
    const std::string device = headerOrEmpty(head, CVConstants::deviceHeader);
    if (device.empty()) co_return "unauthorized";
    const std::string timestamp = headerOrEmpty(head, CVConstants::timestampHeader);
    const std::string signature = headerOrEmpty(head, CVConstants::signatureHeader);
    const auto nonce = trimmedHeader(head, lowered(CVConstants::nonceHeader));
    const auto bodyHash = trimmedHeader(head, lowered(CVConstants::bodySHA256Header));
    const auto& store = server.deviceStore();
    const auto check = [&] {
        return store->authenticateHTTP(device, timestamp, head.method, head.rawTarget, signature, nonce, bodyHash,
                                       server.now());
    };
    auto result = check().result;
    if (std::holds_alternative<CVHMACVerificationResult::invalidSecret>(result.value)) {
        // A phone paired after the agent started: read the mirrors again, off the network thread.
        // Named, not a temporary of the co_await: g++ 12 may destroy such a temporary twice.
        auto reload = [store = store] { store->reloadIfReadOnly(); };
        co_await fileWork_->run(std::move(reload));
        result = check().result;
        if (std::holds_alternative<CVHMACVerificationResult::invalidSecret>(result.value)) co_return "prelogin_unknown_device";
    }
    if (result.isValid()) co_return std::string();
    const auto reason = result.reason();
    co_return reason && !reason->empty() ? std::string(*reason) : std::string("unauthorized");
}

asio::awaitable<bool> PreLoginConnectionHandler::answerStatus(
    PreLoginServer& server, const ParsedHTTPHead& head, HttpConnection& connection, bool keepAlive) {
    HTTPHeaderMap extraHeaders;
    const std::string device = headerOrEmpty(head, CVConstants::deviceHeader);
    if (!device.empty()) {
        // A failed check only withholds the proof.
        const bool authenticated = (co_await authenticate(server, head)).empty();
        const auto nonce = trimmedHeader(head, lowered(CVConstants::nonceHeader));
        const auto bodyHash = trimmedHeader(head, lowered(CVConstants::bodySHA256Header));
        if (authenticated && nonce && prelogin_http::bodyHashMatches(bodyHash)) {
            if (auto proof = server.deviceStore()->serverProof(device, *nonce)) {
                extraHeaders.emplace(std::string(CVConstants::serverProofHeader), std::move(*proof));
            }
        }
    }
    const PingStatus status = server.statusAnswer(connection.remoteAddress());
    co_return co_await answer(connection, keepAlive, answerOf(200, status, std::move(extraHeaders)));
}

asio::awaitable<bool> PreLoginConnectionHandler::readBody(HttpConnection& connection, size_t length) {
    bool complete = connection.buffer().size() >= length;
    while (!complete) {
        const ReceiveStatus status = co_await receiveChunk(connection, timeouts_.bodyReceive);
        if (status != ReceiveStatus::received) break;
        complete = connection.buffer().size() >= length;
    }
    co_return complete;
}

// ---- PreLoginServer's status answer ----

PingStatus PreLoginServer::statusAnswer(const std::string& remoteHost) const {
    PingStatus status;
    status.ok = true;
    status.macName = dependencies_.computerName ? dependencies_.computerName() : std::string();
    if (status.macName.empty()) status.macName = "Mac";
    status.protocolVersion = std::string(CVConstants::protocolVersion);
    status.protocolRev = 2;
    state_.withLock([&](const State& s) {
        status.tcpPort = s.tcpPort;
        status.udpPort = s.udpPort;
    });
    status.trusted = dependencies_.accessibilityTrusted && dependencies_.accessibilityTrusted();
    status.screenRecordingGranted = false;
    status.transport = tavlin::classifyTransport(transportPeerOfHost(remoteHost), dependencies_.network);
    status.serverTime = clock_->now();
    status.sessionMode = CVSessionMode::preLogin;
    status.secureInput = true;
    status.mode = "prelogin";
    status.platform = HostPlatform::macOS;
    status.capabilities = HostCapability::macOSDefaults();
    return status;
}

}  // namespace tavlin
