#include "TavlinMac/transport/http/http_body.h"

#include <algorithm>
#include <cstring>
#include <limits>

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "TavlinMac/transport/http/http_io.h"
#include "base/strings.h"
#include "kit/constants.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

BufferedBodyOutcome failure(int status, std::string_view error) {
    return {BufferedBodyOutcome::error{refusalResponse(status, error)}};
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

asio::awaitable<BufferedBodyOutcome> readChunkedBody(const ParsedHTTPHead& head, int64_t limit,
                                                     HttpConnection& connection) {
    if (expects100Continue(head)) co_await connection.sendRawData(kContinueAnswer);

    std::vector<uint8_t> body;
    while (true) {
        auto sizeLine = co_await readCRLFLine(connection);
        if (!sizeLine) co_return failure(400, "truncated chunked body");
        const auto size = parseChunkSize(*sizeLine);
        if (!size) co_return failure(400, "bad chunk size");
        if (*size == 0) break;
        // Checked against what is left, so the decoded body never passes the limit.
        if (*size > limit || limit - static_cast<int64_t>(body.size()) < *size) {
            co_return failure(413, "payload too large");
        }
        const size_t start = body.size();
        body.resize(start + static_cast<size_t>(*size));
        if (!co_await readExactly(std::span(body).subspan(start), connection)) {
            co_return failure(400, "incomplete chunk");
        }
        auto terminator = co_await readCRLFLine(connection);
        if (!terminator || !terminator->empty()) co_return failure(400, "malformed chunk terminator");
    }

    int trailers = 0;
    while (true) {
        auto line = co_await readCRLFLine(connection);
        if (!line) co_return failure(400, "truncated chunked trailer");
        if (line->empty()) co_return BufferedBodyOutcome{BufferedBodyOutcome::ok{std::move(body)}};
        if (++trailers > kMaxTrailerLines) co_return failure(400, "too many trailers");
    }
}

}  // namespace

int64_t bufferedBodyLimit(std::string_view path) {
    if (path == CVConstants::Route::shotEdit) return kShotEditBodyLimit;
    if (path == CVConstants::Route::upload) return kMultipartUploadBodyLimit;
    return kDefaultBodyLimit;
}

std::optional<int64_t> parseChunkSize(std::string_view line) {
    const std::string_view size = trimmedView(line.substr(0, line.find(';')), httpOptionalWhitespace);
    if (size.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : size) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 16) return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

asio::awaitable<BufferedBodyOutcome> readBufferedBody(const ParsedHTTPHead& head, int64_t limit,
                                                      HttpConnection& connection) {
    if (isChunked(head)) co_return co_await readChunkedBody(head, limit, connection);

    const auto length = contentLength(head);
    if (!length || *length < 1) co_return BufferedBodyOutcome{BufferedBodyOutcome::ok{}};
    // Refused before "100 Continue", so a waiting client never sends the body.
    if (*length > limit) co_return failure(413, "payload too large");
    if (expects100Continue(head)) co_await connection.sendRawData(kContinueAnswer);

    auto body = co_await readExactly(static_cast<size_t>(*length), connection);
    if (!body) co_return failure(400, "incomplete request body");
    co_return BufferedBodyOutcome{BufferedBodyOutcome::ok{std::move(*body)}};
}

asio::awaitable<std::optional<std::string>> readCRLFLine(HttpConnection& connection) {
    HttpByteBuffer& buffer = connection.buffer();
    size_t searchFrom = 0;
    while (true) {
        const std::string_view pending = buffer.view();
        if (const size_t end = pending.find("\r\n", searchFrom); end != std::string_view::npos) {
            std::string line(pending.substr(0, end));
            buffer.consume(end + 2);
            if (!isValidUTF8(line)) co_return std::nullopt;
            co_return line;
        }
        if (pending.size() > kMaxPendingLineBytes) co_return std::nullopt;
        // A CR at the very end may pair with an LF still to come.
        searchFrom = pending.empty() ? 0 : pending.size() - 1;
        if (co_await connection.receiveTCPChunk(connection.timeouts().bodyReceive) !=
            ReceiveStatus::received) {
            co_return std::nullopt;
        }
    }
}

asio::awaitable<std::optional<std::vector<uint8_t>>> readExactly(size_t count, HttpConnection& connection) {
    HttpByteBuffer& buffer = connection.buffer();
    if (buffer.size() >= count) co_return buffer.take(count);
    // The body grows as its bytes come instead of being zeroed in one go: the pages of a large body,
    // made all at once, would hold the connection's queue and every other connection on it.
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    bytes.insert(bytes.end(), buffer.data(), buffer.data() + buffer.size());
    buffer.consume(buffer.size());
    std::vector<uint8_t> chunk(std::min(count - bytes.size(), HttpConnection::kMaxReceive));
    while (bytes.size() < count) {
        const std::span<uint8_t> room = std::span(chunk).first(std::min(chunk.size(), count - bytes.size()));
        size_t received = 0;
        const ReceiveStatus status =
            co_await connection.receiveTCPChunk(room, connection.timeouts().bodyReceive, received);
        if (status != ReceiveStatus::received) co_return std::nullopt;
        bytes.insert(bytes.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(received));
    }
    co_return bytes;
}

asio::awaitable<bool> readExactly(std::span<uint8_t> destination, HttpConnection& connection) {
    // What is buffered first, then straight from the socket: never more than the count is read, so the
    // next request's bytes stay with the connection.
    HttpByteBuffer& buffer = connection.buffer();
    const size_t buffered = std::min(buffer.size(), destination.size());
    if (buffered > 0) std::memcpy(destination.data(), buffer.data(), buffered);
    buffer.consume(buffered);
    size_t filled = buffered;
    while (filled < destination.size()) {
        size_t received = 0;
        const ReceiveStatus status = co_await connection.receiveTCPChunk(
            destination.subspan(filled), connection.timeouts().bodyReceive, received);
        if (status != ReceiveStatus::received) co_return false;
        filled += received;
    }
    co_return true;
}

}  // namespace tavlin
