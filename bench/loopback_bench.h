#pragma once

// What the loopback benchmarks share: a device store with the bench phone paired, a loopback
// listener on one io_context thread (as the control queue runs), and a blocking client socket.

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/clock.h"
#include "kit/crypto.h"
#include "kit/request_signature.h"

namespace tavlin::bench {

inline const std::string kDeviceID = "bench-phone";

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
struct BenchDirectory {
    std::filesystem::path path;

    explicit BenchDirectory(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        path = pattern;
    }
    ~BenchDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Bytes from a size in MiB in the environment variable `name`; `fallback` MiB when unset or not positive.
inline int64_t mebibytesFromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    const long mib = text ? std::strtol(text, nullptr, 10) : fallback;
    return int64_t{mib > 0 ? mib : fallback} << 20;
}

// A device store in a state directory of its own, with the bench phone paired.
struct PairedStore {
    BenchDirectory directory{"tavlin-bench-store"};
    std::shared_ptr<DeviceStore> store;
    std::string secret;

    PairedStore() {
        store = std::make_shared<DeviceStore>(
            DeviceStore::Options{directory.path / "state", std::nullopt, std::nullopt, nullptr});
        const double now = Clock::system()->now();
        const auto code = store->issuePairingToken(300, now);
        auto paired = store->consumePairingToken(code.value().token, kDeviceID, std::string("Bench"), now);
        secret = std::get<StoredDeviceRecord>(paired).secret;
    }
    ~PairedStore() {
        store->flush();
        store.reset();
    }
};

// A loopback listener on one io_context thread handing each connection to a coroutine.
class BenchServer {
  public:
    using Serve = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;

    BenchServer(const char* name, Serve serve)
        : serve_(std::move(serve)),
          acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, acceptLoop(), asio::detached);
        thread_ = std::thread([this, name] {
            pthread_setname_np(pthread_self(), name);
            io_.run();
        });
    }
    ~BenchServer() {
        io_.stop();
        thread_.join();
    }
    uint16_t port() const { return port_; }

  private:
    asio::awaitable<void> acceptLoop() {
        while (true) {
            std::error_code ec;
            auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            socket.set_option(asio::ip::tcp::no_delay(true), ec);
            asio::co_spawn(io_, serve_(std::move(socket)), asio::detached);
        }
    }

    Serve serve_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// The head of a phone's signed request (with a fresh nonce, and the body hash when given), extra
// header lines included, up to the blank line. Dated now unless a timestamp is given.
inline std::string signedRequestHead(const std::string& deviceID, const std::string& secret,
                                     const std::string& method, const std::string& target,
                                     const std::optional<std::string>& bodyHash, const std::string& extra,
                                     std::optional<int64_t> date = std::nullopt) {
    const int64_t timestamp = date ? *date : static_cast<int64_t>(std::trunc(Clock::system()->now()));
    const std::string nonce = CVCrypto::generateRequestNonce();
    const std::string signature =
        CVCrypto::signature(deviceID, timestamp, method, target, secret, nonce, bodyHash);
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-CV-Device: " + deviceID +
                       "\r\nX-CV-TS: " + std::to_string(timestamp) + "\r\nX-CV-Sig: " + signature +
                       "\r\nX-CV-Nonce: " + nonce + "\r\n";
    if (bodyHash) head += "X-CV-Body-SHA256: " + *bodyHash + "\r\n";
    return head + extra + "\r\n";
}

// Sends every byte on a blocking socket; throws when the connection fails.
inline void sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) throw std::runtime_error("send failed");
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

// Reads a response head; returns the status and leaves the body's first bytes in `rest`.
inline int readResponseHead(int fd, std::string& rest, int64_t& contentLength) {
    std::string inbox;
    char chunk[16384];
    size_t end;
    while ((end = inbox.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) throw std::runtime_error("connection closed");
        inbox.append(chunk, static_cast<size_t>(got));
    }
    const size_t at = inbox.find("Content-Length: ");
    contentLength = at < end ? std::stoll(inbox.substr(at + 16)) : 0;
    rest = inbox.substr(end + 4);
    return std::stoi(inbox.substr(9, 3));
}

// Sends a request that has no body on a keep-alive connection and reads its answer to the last byte;
// returns the answer's body. Throws when the answer is not 200 or the connection ends first.
inline std::string exchange(int fd, const std::string& head, const std::string& what) {
    sendAll(fd, head.data(), head.size());
    std::string rest;
    int64_t length = 0;
    if (readResponseHead(fd, rest, length) != 200) throw std::runtime_error(what + " refused");
    char chunk[4096];
    while (static_cast<int64_t>(rest.size()) < length) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) throw std::runtime_error(what + " cut short");
        rest.append(chunk, static_cast<size_t>(got));
    }
    return rest;
}

// Dates for a stream of signed requests. Thousands of requests a second outrun the one-second
// resolution of request timestamps: once the nonce register is full, requests not newer than what it
// forgot are refused. The requests are dated from the start of the clock window on, one second further
// every 1,000.
class RequestDates {
  public:
    int64_t next() { return first_ + static_cast<int64_t>(sent_++ / 1000); }

  private:
    int64_t first_ = static_cast<int64_t>(Clock::system()->now()) - 290;
    uint64_t sent_ = 0;
};

// One signed GET of `target` on a keep-alive connection, timed in nanoseconds from the send to the
// last byte of the answer; the answer's body goes to `answer` when given.
inline int64_t timedSignedGet(int fd, const std::string& deviceID, const std::string& secret,
                              const std::string& target, RequestDates& dates, std::string* answer = nullptr) {
    const std::string head = signedRequestHead(
        deviceID, secret, "GET", target, CVCrypto::sha256Hex(std::span<const uint8_t>()), "", dates.next());
    const auto start = std::chrono::steady_clock::now();
    std::string body = exchange(fd, head, target);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (answer) *answer = std::move(body);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
}

// A blocking TCP connection to a loopback port, with TCP_NODELAY; throws when it cannot be made.
inline int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("connect failed");
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace tavlin::bench
