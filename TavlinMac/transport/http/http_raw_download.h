#pragma once

// A raw file download: GET "/api/v2/macfiles/raw?id=…" streams one file of the document catalogue
// straight from disk. Brings in Asio's awaitable.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "TavlinMac/transport/http/http_request.h"

namespace tavlin {

class FileWorkExecutor;
class HttpConnection;
class MacFileService;

inline constexpr int64_t kRawDownloadMaxBytes = 524'288'000;  // 500 MiB, the catalogue's limit
inline constexpr size_t kRawDownloadChunkBytes = 262'144;

struct RawDownloadSource {
    std::shared_ptr<MacFileService> catalogue;      // none: every id is unknown
    std::function<bool()> allowRemoteFileBrowsing;  // none: allowed
    std::function<void()> onFileAccess;
    // Where the catalogue is asked and the file opened and read; needed.
    std::shared_ptr<FileWorkExecutor> fileWork;
};

// One Unicode scalar as it may stand in a quoted header value: printable ASCII (0x20 to 0x7E) other
// than the double quote and the backslash as itself, everything else (DEL too) as "_".
std::string headerSafeCharacter(char32_t scalar);

// The plain filename= of Content-Disposition: every character outside printable ASCII (0x20 to
// 0x7E), the double quote and the backslash as "_". A name that leaves only spaces, dots and
// underscores becomes "file", or "file." and the extension when that is printable ASCII too.
std::string asciiFallbackFileName(std::string_view name);

// The head of a successful download, up to and including the blank line. The catalogue's file name
// is sanitized first (sanitizedFileName); a MIME type that is not printable ASCII is sent as
// "application/octet-stream".
std::string rawDownloadHead(std::string_view mimeType, int64_t size, std::string_view fileName,
                            bool keepAlive);

// Answers the request on the connection: a JSON refusal (the connection kept when asked), or the
// head and exactly the announced bytes of the file. Returns whether the connection may serve
// another request; false after a transfer cut short, whose peer sees fewer bytes than announced.
asio::awaitable<bool> streamRawFile(const ParsedHTTPHead& head, bool keepAlive, HttpConnection& connection,
                                    const RawDownloadSource& source);

}  // namespace tavlin
