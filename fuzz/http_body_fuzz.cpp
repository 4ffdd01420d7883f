// Body framing by Content-Length and by chunks. The bytes after the head reach the reader partly
// buffered with the head and the rest in pieces over a socket, as a slow peer sends them. A body
// built and framed either way reads back whole (or is refused as too large) and leaves exactly the
// bytes that follow it; for any other bytes the reader gives a body within the limit or an error,
// and what it leaves is always the tail of what was sent.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "TavlinMac/transport/http/http_body.h"
#include "TavlinMac/transport/http/http_io.h"
#include "fuzz/fuzz_check.h"

namespace tavlin {
namespace {

struct Exchange {
    std::string head;
    std::string stream;  // everything after the blank line ending the head
    size_t preBuffered = 0;
    size_t pieceSize = 1;
    int64_t limit = 0;
};

struct Result {
    BufferedBodyOutcome outcome;
    std::string leftover;  // what the reader did not consume, in order
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        FUZZ_CHECK(n > 0);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

Result exchange(const ParsedHTTPHead& head, const Exchange& x) {
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.assign(asio::ip::tcp::v4(), fds[0]);
    // Generous time-outs: they only guard against a reader that waits for bytes that never come.
    auto connection = HttpConnection::create(std::move(socket), HttpTimeouts{10, 10, 10});

    const size_t preBuffered = std::min(x.preBuffered, x.stream.size());
    connection->buffer().append(std::string_view(x.stream).substr(0, preBuffered));
    std::optional<BufferedBodyOutcome> outcome;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> { outcome = co_await readBufferedBody(head, x.limit, *connection); },
        asio::detached);

    size_t sent = preBuffered;
    bool finished = false;
    while (!outcome) {
        io.poll();
        if (outcome) break;
        if (sent < x.stream.size()) {
            const size_t n = std::min(x.pieceSize, x.stream.size() - sent);
            writeAll(fds[1], std::string_view(x.stream).substr(sent, n));
            sent += n;
        } else if (!finished) {
            ::shutdown(fds[1], SHUT_WR);
            finished = true;
        } else {
            io.run_one();
        }
    }

    Result result{std::move(*outcome), std::string(connection->buffer().view())};
    asio::ip::tcp::socket released = connection->release();
    result.leftover += drain(released.native_handle());
    result.leftover += x.stream.substr(sent);
    released.close();
    connection.reset();
    io.run();
    ::close(fds[1]);
    return result;
}

const std::vector<uint8_t>* okBody(const Result& r) {
    if (const auto* ok = std::get_if<BufferedBodyOutcome::ok>(&r.outcome.value)) return &ok->body;
    return nullptr;
}

int errorStatus(const Result& r) {
    if (const auto* error = std::get_if<BufferedBodyOutcome::error>(&r.outcome.value)) {
        return error->response.statusCode;
    }
    return 0;
}

bool sameBytes(const std::vector<uint8_t>& a, std::string_view b) {
    return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) == b;
}

void checkAnyBytes(const ParsedHTTPHead& head, const Exchange& x) {
    const Result r = exchange(head, x);
    if (const auto* body = okBody(r)) {
        FUZZ_CHECK(static_cast<int64_t>(body->size()) <= x.limit);
        FUZZ_CHECK(body->size() <= x.stream.size());
    } else {
        const int status = errorStatus(r);
        FUZZ_CHECK(status == 400 || status == 413);
    }
    FUZZ_CHECK(r.leftover.size() <= x.stream.size());
    FUZZ_CHECK(x.stream.ends_with(r.leftover));
}

std::string hex(size_t value, bool upper) {
    char buf[32];
    std::snprintf(buf, sizeof buf, upper ? "%zX" : "%zx", value);
    return buf;
}

void checkFramedBody(FuzzedDataProvider& in, Exchange x) {
    const bool chunked = in.ConsumeBool();
    const bool expectContinue = in.ConsumeBool();
    const std::string body = in.ConsumeRandomLengthString(4096);
    std::string framed;
    if (chunked) {
        x.head = "POST /api/v2/x HTTP/1.1\r\nTransfer-Encoding: Chunked";
        size_t at = 0;
        while (at < body.size()) {
            const size_t n = std::min(body.size() - at, in.ConsumeIntegralInRange<size_t>(1, 512));
            framed += hex(n, in.ConsumeBool());
            if (in.ConsumeBool()) framed += " ;name=value";
            framed += "\r\n" + body.substr(at, n) + "\r\n";
            at += n;
        }
        framed += "0\r\n";
        const int trailers = in.ConsumeIntegralInRange<int>(0, kMaxTrailerLines);
        for (int i = 0; i < trailers; ++i) framed += "X-Trailer: " + std::to_string(i) + "\r\n";
        framed += "\r\n";
    } else {
        x.head = "POST /api/v2/x HTTP/1.1\r\nContent-Length: " + std::to_string(body.size());
        framed = body;
    }
    if (expectContinue) x.head += "\r\nExpect: 100-continue";
    const std::string next = in.ConsumeRandomLengthString(64);
    x.stream = framed + next;

    const auto head = parseHTTPHead(x.head);
    FUZZ_CHECK(head.has_value());
    const Result r = exchange(*head, x);
    if (static_cast<int64_t>(body.size()) > x.limit) {
        FUZZ_CHECK(errorStatus(r) == 413);
        return;
    }
    const auto* read = okBody(r);
    FUZZ_CHECK(read != nullptr);
    FUZZ_CHECK(sameBytes(*read, body));
    FUZZ_CHECK(r.leftover == next);
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    FuzzedDataProvider in(data, size);
    Exchange x;
    x.pieceSize = in.ConsumeIntegralInRange<size_t>(1, 600);
    x.preBuffered = in.ConsumeIntegralInRange<size_t>(0, 2048);
    x.limit = in.ConsumeIntegralInRange<int64_t>(0, 3000);
    if (in.ConsumeBool()) {
        checkFramedBody(in, x);
        return 0;
    }
    // Any head and bytes: the head ends at the first blank line.
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const size_t end = rest.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    const auto head = parseHTTPHead(std::string_view(rest).substr(0, end));
    if (!head) return 0;
    x.stream = rest.substr(end + 4);
    checkAnyBytes(*head, x);
    return 0;
}
