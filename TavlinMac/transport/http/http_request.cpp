#include "TavlinMac/transport/http/http_request.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/strings.h"
#include "kit/uri_text.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

// What a part of the target may hold besides unreserved characters, sub-delimiters and escapes.
constexpr std::string_view kAuthorityExtra = ":@[]";
constexpr std::string_view kPathExtra = ":@/";
constexpr std::string_view kQueryExtra = ":@/?";

bool isValidAuthority(std::string_view authority) {
    if (!isValidURIComponent(authority, kAuthorityExtra)) return false;
    // A port, when present after the host, is digits only.
    const size_t at = authority.rfind('@');
    std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    const size_t bracket = hostPort.rfind(']');
    const size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        std::string_view port = hostPort.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    return true;
}

struct TargetComponents {
    std::string path;
    std::map<std::string, std::string, std::less<>> queryItems;
};

// The target read as a URL reference behind "http://<fixed host>"; nothing when that is not a
// well-formed URL or a decoded part is not UTF-8.
std::optional<TargetComponents> parseTargetComponents(std::string_view target) {
    // Whatever the target has before its first "/", "?" or "#" joins the fixed host name.
    const size_t authorityEnd = target.find_first_of("/?#");
    std::string_view authorityTail = target.substr(0, authorityEnd);
    if (!isValidAuthority(authorityTail)) return std::nullopt;
    if (authorityEnd == std::string_view::npos) return TargetComponents{};
    std::string_view rest = target.substr(authorityEnd);

    std::string_view fragment;
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (!isValidURIComponent(fragment, kQueryExtra)) return std::nullopt;

    std::string_view pathPart = rest;
    std::optional<std::string_view> queryPart;
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        pathPart = rest.substr(0, q);
        queryPart = rest.substr(q + 1);
    }
    if (!isValidURIComponent(pathPart, kPathExtra)) return std::nullopt;
    if (queryPart && !isValidURIComponent(*queryPart, kQueryExtra)) return std::nullopt;

    TargetComponents out;
    auto path = percentDecodedURIComponent(pathPart);
    if (!path) return std::nullopt;
    out.path = std::move(*path);
    if (queryPart) {
        std::string_view query = *queryPart;
        while (!query.empty()) {
            const size_t amp = query.find('&');
            std::string_view item = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
            if (item.empty()) continue;
            const size_t eq = item.find('=');
            auto name = percentDecodedURIComponent(item.substr(0, eq));
            auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                      : percentDecodedURIComponent(item.substr(eq + 1));
            if (!name || !value) return std::nullopt;
            out.queryItems.insert_or_assign(std::move(*name), std::move(*value));
        }
    }
    return out;
}

// The raw path before "?" when the target is not a well-formed URL: the first non-empty piece.
std::string fallbackPath(std::string_view target) {
    size_t pos = 0;
    while (pos <= target.size()) {
        const size_t q = target.find('?', pos);
        std::string_view piece =
            target.substr(pos, q == std::string_view::npos ? std::string_view::npos : q - pos);
        if (!piece.empty()) return std::string(piece);
        if (q == std::string_view::npos) break;
        pos = q + 1;
    }
    return std::string(target);
}

constexpr bool isSpaceSeparatorOrTab(uint32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence at the front (its length in `length`).
uint32_t frontScalar(std::string_view s, size_t& length) {
    const auto b = static_cast<uint8_t>(s[0]);
    length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (length > s.size()) length = s.size();
    uint32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<uint8_t>(s[i]) & 0x3F);
    return c;
}

// Trims tabs and space separators from well-formed UTF-8.
std::string_view trimmedOfSpaceSeparators(std::string_view s) {
    size_t length = 0;
    while (!s.empty() && isSpaceSeparatorOrTab(frontScalar(s, length))) s.remove_prefix(length);
    while (!s.empty()) {
        size_t start = s.size() - 1;
        while (start > 0 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        if (!isSpaceSeparatorOrTab(frontScalar(s.substr(start), length))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

std::string lowerHeader(const ParsedHTTPHead& head, std::string_view name) {
    const std::string* value = head.header(name);
    return value ? asciiLowercased(*value) : std::string();
}

}  // namespace

const std::string* ParsedHTTPHead::header(std::string_view lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? nullptr : &it->second;
}

std::optional<ParsedHTTPHead> parseHTTPHead(std::string_view headBytes, HeaderTrim trim) {
    if (!isValidUTF8(headBytes)) return std::nullopt;

    const size_t requestLineEnd = headBytes.find("\r\n");
    std::string_view requestLine = headBytes.substr(0, requestLineEnd);
    std::vector<std::string_view> pieces;
    while (!requestLine.empty()) {
        const size_t space = requestLine.find(' ');
        std::string_view piece = requestLine.substr(0, space);
        if (!piece.empty()) pieces.push_back(piece);
        if (space == std::string_view::npos) break;
        requestLine.remove_prefix(space + 1);
    }
    if (pieces.size() < 3) return std::nullopt;

    ParsedHTTPHead head;
    head.method = asciiUppercased(pieces[0]);
    head.rawTarget = std::string(pieces[1]);
    head.version = asciiUppercased(pieces[2]);

    int contentLengthLines = 0;
    int transferEncodingLines = 0;
    std::string_view rest =
        requestLineEnd == std::string_view::npos ? std::string_view{} : headBytes.substr(requestLineEnd + 2);
    while (requestLineEnd != std::string_view::npos) {
        const size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const auto trimmed = [trim](std::string_view text) {
                return trim == HeaderTrim::spaceSeparators ? trimmedOfSpaceSeparators(text)
                                                           : trimmedView(text, httpOptionalWhitespace);
            };
            std::string name = asciiLowercased(trimmed(line.substr(0, colon)));
            std::string_view value = trimmed(line.substr(colon + 1));
            if (name == "content-length") ++contentLengthLines;
            if (name == "transfer-encoding") ++transferEncodingLines;
            head.headers.insert_or_assign(std::move(name), std::string(value));
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    head.hasConflictingFraming = contentLengthLines >= 2 || transferEncodingLines >= 2 ||
                                 (contentLengthLines >= 1 && transferEncodingLines >= 1);

    if (auto components = parseTargetComponents(head.rawTarget)) {
        head.path = std::move(components->path);
        head.queryItems = std::move(components->queryItems);
    } else {
        head.path = fallbackPath(head.rawTarget);
    }
    return head;
}

std::optional<std::string> contentLengthValue(const ParsedHTTPHead& head) {
    const std::string* value = head.header("content-length");
    if (!value) return std::nullopt;
    return std::string(trimmedView(*value, httpOptionalWhitespace));
}

namespace {

std::optional<int64_t> parseDecimalDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (result > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        result = result * 10 + digit;
    }
    return result;
}

}  // namespace

// The login-window agent adds one refusal to this: any Transfer-Encoding at all (it reads no chunked
// bodies); see prelogin_http::hasInvalidContentLength.
bool hasInvalidContentLength(const ParsedHTTPHead& head) {
    if (head.hasConflictingFraming) return true;
    auto value = contentLengthValue(head);
    if (!value) return false;
    return !parseDecimalDigits(*value).has_value();
}

std::optional<int64_t> contentLength(const ParsedHTTPHead& head) {
    auto value = contentLengthValue(head);
    if (!value) return std::nullopt;
    return parseDecimalDigits(*value);
}

bool isChunked(const ParsedHTTPHead& head) {
    const std::string* value = head.header("transfer-encoding");
    return value && asciiLowercased(trimmedView(*value, httpOptionalWhitespace)) == "chunked";
}

bool hasUnsupportedTransferEncoding(const ParsedHTTPHead& head) {
    return head.header("transfer-encoding") != nullptr && !isChunked(head);
}

bool hasTransferEncoding(const ParsedHTTPHead& head) { return head.header("transfer-encoding") != nullptr; }

std::string contentTypeValue(const ParsedHTTPHead& head) {
    const std::string* value = head.header("content-type");
    return value ? *value : std::string();
}

bool wantsKeepAlive(const ParsedHTTPHead& head) {
    const std::string connection = lowerHeader(head, "connection");
    if (head.version == "HTTP/1.0") return connection.find("keep-alive") != std::string::npos;
    return connection.find("close") == std::string::npos;
}

bool expects100Continue(const ParsedHTTPHead& head) {
    return lowerHeader(head, "expect").find("100-continue") != std::string::npos;
}

bool isLoopbackEndpoint(std::string_view host) {
    std::string text = asciiLowercased(host);
    if (const size_t zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    return text == "127.0.0.1" || text == "::1" || text == "::ffff:127.0.0.1" || text == "localhost" ||
           text.starts_with("127.");
}

}  // namespace tavlin
