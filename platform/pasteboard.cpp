#include "platform/pasteboard.h"

#include <cctype>

#include "base/strings.h"

namespace tavlin {

namespace {

// Unreserved characters and the path's own separators stay; every other byte is escaped.
bool keptInURIPath(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':' ||
           c == '@' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
           c == '+' || c == ',' || c == ';' || c == '=';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    return out;
}

std::optional<std::filesystem::path> pathOfFileURI(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!startsWithIgnoringASCIICase(uri, scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    // An authority names the host; only this one (empty or "localhost") holds local files.
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    const auto path = percentDecoded(uri.substr(slash));
    if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(*path);
}

}  // namespace

std::optional<std::string> Pasteboard::data(std::string_view type, int64_t maxBytes) {
    auto found = read(type, maxBytes);
    if (!found.ok()) return std::nullopt;
    return std::move(found.bytes);
}

std::vector<std::filesystem::path> Pasteboard::fileURLs() {
    return fileURLsThrough([this](std::string_view type, int64_t maxBytes) { return read(type, maxBytes); })
        .value_or(std::vector<std::filesystem::path>{});
}

std::optional<std::vector<std::filesystem::path>> Pasteboard::fileURLsThrough(const Read& read) {
    for (const std::string_view type : {pasteboard_type::uriList, pasteboard_type::copiedFiles}) {
        const PasteboardData list = read(type, fileListMaxBytes);
        if (list.failed()) return std::nullopt;
        if (!list.ok()) continue;
        auto paths = fileURLsOfURIList(list.bytes);
        if (!paths.empty()) return paths;
    }
    return std::vector<std::filesystem::path>{};
}

std::string fileURI(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char c : path.string()) {
        if (keptInURIPath(c)) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::vector<std::filesystem::path> fileURLsOfURIList(std::string_view list) {
    std::vector<std::filesystem::path> paths;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') {
            if (auto path = pathOfFileURI(line)) paths.push_back(std::move(*path));
        }
        start = end + 1;
    }
    return paths;
}

std::string uriListOf(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    for (const auto& path : paths) out += fileURI(path) + "\r\n";
    return out;
}

std::string copiedFilesListOf(const std::vector<std::filesystem::path>& paths) {
    std::string out = "copy";
    for (const auto& path : paths) out += "\n" + fileURI(path);
    return out;
}

}  // namespace tavlin
