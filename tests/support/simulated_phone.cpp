#include "tests/support/simulated_phone.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_request.h"
#include "base/strings.h"
#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/models_pairing.h"
#include "kit/request_signature.h"
#include "tests/support/fake_request_authenticator.h"

namespace tavlin {

namespace {

bool namesFraming(const PhoneHeaders& headers) {
    for (const auto& [name, value] : headers) {
        const std::string lower = asciiLowercased(name);
        if (lower == "content-length" || lower == "transfer-encoding") return true;
    }
    return false;
}

std::string assemble(std::string_view method, std::string_view target, std::string_view body,
                     const PhoneHeaders& headers) {
    std::string out;
    out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    for (const auto& [name, value] : headers) out.append(name).append(": ").append(value).append("\r\n");
    if (!body.empty() && !namesFraming(headers)) {
        out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    out.append("\r\n").append(body);
    return out;
}

}  // namespace

std::string sha256HexOf(std::string_view text) {
    return CVCrypto::sha256Hex(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

const std::string* PhoneResponse::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? nullptr : &it->second;
}

nlohmann::json PhoneResponse::json() const {
    return nlohmann::json::parse(body, nullptr, false);
}

SimulatedPhone::SimulatedPhone(std::string deviceID, std::shared_ptr<Clock> clock)
    : deviceID_(std::move(deviceID)),
      clock_(std::move(clock)),
      // The real clock, not the test's: two phones of one device made at one manual instant must not
      // start at the same number.
      frameSeq_(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count())) {}

SimulatedPhone::~SimulatedPhone() {
    disconnect();
    if (udpFd_ >= 0) ::close(udpFd_);
}

void SimulatedPhone::pairWith(FakeRequestAuthenticator& store) {
    secret_ = store.pairDevice(deviceID_);
}

bool SimulatedPhone::pairWith(DeviceStore& store, double now) {
    const auto code = store.issuePairingToken(300, now);
    if (!code) return false;
    auto paired = store.consumePairingToken(code->token, deviceID_, std::string("Test iPhone"), now);
    auto* record = std::get_if<StoredDeviceRecord>(&paired);
    if (!record) return false;
    secret_ = record->secret;
    return true;
}

bool SimulatedPhone::pairOverHTTP(uint16_t port, const std::string& code, const std::string& deviceName) {
    if (!connect(port)) return false;
    const std::string body = encodeJSON(PairRequest{code, deviceID_, deviceName, std::string("iOS")});
    if (!send(buildUnsignedRequest("POST", CVConstants::Route::pair, body,
                                   {{"Content-Type", "application/json"}}))) {
        return false;
    }
    auto response = readResponse();
    if (!response || response->status != 200) return false;
    try {
        const auto answer = decodeJSON<PairResponse>(response->body);
        if (!answer.ok || !answer.secret) return false;
        secret_ = *answer.secret;
    } catch (const JSONModelError&) {
        return false;
    }
    return true;
}

bool SimulatedPhone::connect(uint16_t port) {
    disconnect();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    inbox_.clear();
    return true;
}

void SimulatedPhone::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    inbox_.clear();
}

void SimulatedPhone::shutdownWrite() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

std::string SimulatedPhone::buildRequest(std::string_view method, std::string_view target,
                                         std::string_view body, const Signing& signing,
                                         const PhoneHeaders& extraHeaders) const {
    if (!signing.sign) return buildUnsignedRequest(method, target, body, extraHeaders);
    const int64_t timestamp =
        signing.timestamp ? *signing.timestamp : static_cast<int64_t>(std::trunc(clock_->now()));
    std::optional<std::string> nonce;
    if (signing.nonce) nonce = signing.nonceValue ? *signing.nonceValue : CVCrypto::generateRequestNonce();
    std::optional<std::string> bodyHash;
    if (signing.bodyHash) {
        if (signing.bodyHashValue) {
            bodyHash = *signing.bodyHashValue;
        } else {
            bodyHash = CVCrypto::bodyHash(
                std::nullopt,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
        }
    }
    lastNonce_ = nonce.value_or("");
    std::string signature;
    if (signing.signature) {
        signature = *signing.signature;
    } else {
        try {
            signature = CVCrypto::signature(deviceID_, timestamp, method, target, secret_, nonce, bodyHash);
        } catch (const CVCryptoError&) {
            // A phone without a usable secret sends an empty signature and is refused.
        }
    }

    PhoneHeaders headers{{std::string(CVConstants::deviceHeader), deviceID_},
                         {std::string(CVConstants::timestampHeader), std::to_string(timestamp)},
                         {std::string(CVConstants::signatureHeader), signature}};
    if (nonce) headers.emplace_back(CVConstants::nonceHeader, *nonce);
    if (bodyHash) headers.emplace_back(CVConstants::bodySHA256Header, *bodyHash);
    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
    return assemble(method, target, body, headers);
}

std::string SimulatedPhone::buildUnsignedRequest(std::string_view method, std::string_view target,
                                                 std::string_view body,
                                                 const PhoneHeaders& extraHeaders) const {
    return assemble(method, target, body, extraHeaders);
}

bool SimulatedPhone::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (fd_ < 0) return false;
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool SimulatedPhone::fill(double timeoutSeconds) {
    if (fd_ < 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max(0.0, timeoutSeconds) * 1000));
    if (ready <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    inbox_.append(chunk, static_cast<size_t>(got));
    return true;
}

std::optional<PhoneResponse> SimulatedPhone::readResponse(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    auto remaining = [&] {
        return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    };
    size_t headEnd;
    while ((headEnd = inbox_.find("\r\n\r\n")) == std::string::npos) {
        if (remaining() <= 0 || !fill(remaining())) return std::nullopt;
    }
    PhoneResponse response;
    std::string_view head(inbox_.data(), headEnd);
    const size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK"
    const size_t firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos) return std::nullopt;
    const size_t secondSpace = statusLine.find(' ', firstSpace + 1);
    response.status =
        std::atoi(std::string(statusLine.substr(firstSpace + 1, secondSpace - firstSpace - 1)).c_str());
    response.reason =
        secondSpace == std::string_view::npos ? "" : std::string(statusLine.substr(secondSpace + 1));
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
            response.headers[asciiLowercased(line.substr(0, colon))] =
                std::string(trimmedView(line.substr(colon + 1), httpOptionalWhitespace));
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    size_t length = 0;
    if (auto* value = response.header("content-length")) length = std::stoul(*value);
    const size_t total = headEnd + 4 + length;
    while (inbox_.size() < total) {
        if (remaining() <= 0 || !fill(remaining())) return std::nullopt;
    }
    response.body = inbox_.substr(headEnd + 4, length);
    inbox_.erase(0, total);
    return response;
}

std::optional<PhoneResponse> SimulatedPhone::request(std::string_view method, std::string_view target,
                                                     std::string_view body, const Signing& signing,
                                                     const PhoneHeaders& extraHeaders) {
    if (!send(buildRequest(method, target, body, signing, extraHeaders))) return std::nullopt;
    return readResponse();
}

bool SimulatedPhone::waitForClose(double timeoutSeconds) {
    if (fd_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return true;
    }
}

std::string SimulatedPhone::readAvailable(double timeoutSeconds) {
    while (fill(timeoutSeconds)) {
    }
    std::string out = std::move(inbox_);
    inbox_.clear();
    return out;
}

}  // namespace tavlin
