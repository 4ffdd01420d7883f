#pragma once

// Reading a request body into memory: Content-Length and chunked framing, per-path limits and the
// interim "100 Continue". Brings in Asio's awaitable; include only where bodies are read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "TavlinMac/transport/http/http_request.h"
#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

class HttpConnection;

inline constexpr int64_t kDefaultBodyLimit = 4'194'304;           // 4 MiB
inline constexpr int64_t kShotEditBodyLimit = 41'943'040;         // 40 MiB for "/api/v2/shot/edit"
inline constexpr int64_t kMultipartUploadBodyLimit = 67'108'864;  // 64 MiB for a multipart "/api/v2/upload"
inline constexpr size_t kMaxPendingLineBytes = 16'384;
inline constexpr int kMaxTrailerLines = 32;
inline constexpr std::string_view kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

// Either the whole body (empty when the request has none) or the answer to send instead of routing.
struct BufferedBodyOutcome {
    struct ok {
        std::vector<uint8_t> body;
    };
    struct error {
        HTTPResponse response;
    };
    std::variant<ok, error> value;
};

// The in-memory body limit of a path (exact, case-sensitive).
int64_t bufferedBodyLimit(std::string_view path);

// A chunk-size line to its size: hexadecimal digits only (spaces and tabs around them allowed),
// optionally followed by ";" and extensions, which are ignored. Nothing for a sign, a "0x", an empty
// size or a value past 63 bits.
std::optional<int64_t> parseChunkSize(std::string_view line);

// Reads the body the head declares, within limit, consuming it from the connection's buffer and
// leaving whatever follows. Never throws.
asio::awaitable<BufferedBodyOutcome> readBufferedBody(const ParsedHTTPHead& head, int64_t limit,
                                                      HttpConnection& connection);

// The next CR LF-terminated line (UTF-8, without the CR LF), or nothing when none can be had: a
// failed or timed-out receive, the peer finishing, 16 KiB pending without CR LF, or bytes that are not
// UTF-8 (consumed all the same).
asio::awaitable<std::optional<std::string>> readCRLFLine(HttpConnection& connection);

// Exactly count bytes from the front of the buffer, receiving as needed; nothing when they cannot be had.
asio::awaitable<std::optional<std::vector<uint8_t>>> readExactly(size_t count, HttpConnection& connection);
// The same into destination (all of it); false when the bytes cannot be had.
asio::awaitable<bool> readExactly(std::span<uint8_t> destination, HttpConnection& connection);

}  // namespace tavlin
