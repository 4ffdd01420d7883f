#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// One request head as the API sees it. Header names are lower-cased; values are trimmed of spaces
// and tabs. A later duplicate header or query item replaces an earlier one.
struct ParsedHTTPHead {
    std::string method;     // upper-cased
    std::string rawTarget;  // exactly as sent: path and query, not decoded
    std::string path;       // percent-decoded when the target is a well-formed URL reference
    std::map<std::string, std::string, std::less<>> queryItems;
    std::string version;  // upper-cased
    std::map<std::string, std::string, std::less<>> headers;
    // Two Content-Length lines, two Transfer-Encoding lines, or one of each.
    bool hasConflictingFraming = false;

    // The value of a header by its lower-cased name.
    const std::string* header(std::string_view lowerName) const;
};

// What is trimmed from header names and values: HTTP's optional white space (space and tab), or,
// for the login-window agent, the tab and every Unicode space separator (no line break).
enum class HeaderTrim { httpOptionalWhitespace, spaceSeparators };

// Head bytes (without the blank line) to a parsed head; nothing when the head is malformed:
// not UTF-8, or a request line of fewer than three space-separated pieces. The two engines differ
// only in the trim; a fix to the rest holds for both.
std::optional<ParsedHTTPHead> parseHTTPHead(std::string_view headBytes,
                                            HeaderTrim trim = HeaderTrim::httpOptionalWhitespace);

// Header accessors shared by the engine, the body readers and the route handlers.
std::optional<std::string> contentLengthValue(const ParsedHTTPHead& head);
bool hasInvalidContentLength(const ParsedHTTPHead& head);
std::optional<int64_t> contentLength(const ParsedHTTPHead& head);
// Only the single coding "chunked" (any case) is served; anything else in Transfer-Encoding is
// refused rather than guessed at, so a body can never be mistaken for the next request.
bool isChunked(const ParsedHTTPHead& head);
bool hasUnsupportedTransferEncoding(const ParsedHTTPHead& head);
// A Transfer-Encoding line of any value: the login-window agent refuses every one of them.
bool hasTransferEncoding(const ParsedHTTPHead& head);
std::string contentTypeValue(const ParsedHTTPHead& head);
bool wantsKeepAlive(const ParsedHTTPHead& head);
bool expects100Continue(const ParsedHTTPHead& head);

// Whether a peer host (its text form, possibly with an interface zone) is a loopback address.
bool isLoopbackEndpoint(std::string_view host);

// HTTP's optional white space around header values and chunk sizes; trimmedView(text, it) drops it.
inline constexpr std::string_view httpOptionalWhitespace = " \t";

}  // namespace tavlin
