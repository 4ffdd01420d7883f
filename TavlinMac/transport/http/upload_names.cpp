#include "TavlinMac/transport/http/upload_names.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "base/strings.h"
#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

// Spaces and dots at either end of a file name are dropped.
std::string_view trimSpacesAndDots(std::string_view text) {
    return trimmedView(text, " .");
}

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isForbiddenInName(int32_t scalar) {
    if (scalar < 0x20) return true;
    switch (scalar) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

// The longest prefix of text, cut after a whole user-perceived character, that has at most
// maxCharacters characters and maxBytes bytes.
std::string_view prefixWithin(std::string_view text, size_t maxCharacters, size_t maxBytes) {
    GraphemeIterator clusters(text);
    GraphemeSpan span;
    size_t end = 0;
    for (size_t count = 0; count < maxCharacters && clusters.next(span); ++count) {
        if (span.byteEnd > maxBytes) break;
        end = span.byteEnd;
    }
    return text.substr(0, end);
}

// Keeps a name within the bytes of a stored name: the part before the extension is cut; a name whose
// extension alone would not leave room is cut as a whole.
std::string fittedToNameBytes(std::string name) {
    constexpr size_t budget = kMaxStoredNameBytes;
    if (name.size() <= budget) return name;
    const std::string_view extension = fileNameExtension(name);
    if (!extension.empty() && extension.size() + 2 <= budget) {
        const std::string_view base = std::string_view(name).substr(0, name.size() - extension.size() - 1);
        const std::string_view cut =
            trimSpacesAndDots(prefixWithin(base, SIZE_MAX, budget - extension.size() - 1));
        if (!cut.empty()) return std::string(cut) + "." + std::string(extension);
    }
    std::string cut(trimSpacesAndDots(prefixWithin(name, SIZE_MAX, budget)));
    return cut.empty() ? std::string(kEmptyFileNameReplacement) : cut;
}

// The longest cut of `head` (whole characters) that, followed by `tail`, is its own sanitized form
// and not `name` itself (a base that ends in "-1", cut and suffixed "-1", can give the name back).
std::optional<std::string> longestFittingCut(std::string_view head, std::string_view tail,
                                             std::string_view name) {
    std::vector<size_t> ends{0};
    for (const GraphemeSpan& span : graphemeSpans(head)) ends.push_back(span.byteEnd);
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        std::string candidate(head.substr(0, *end));
        candidate += tail;
        if (candidate != name && sanitizedFileName(candidate) == candidate) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::string sanitizedFileName(std::string_view name) {
    const std::string_view component = lastPathComponent(name);
    std::string mapped;
    mapped.reserve(component.size());
    for (size_t at = 0; at < component.size();) {
        const UnicodeScalar scalar = decodeScalar(component, at);
        if (!scalar.valid || isForbiddenInName(scalar.codepoint)) {
            mapped += '_';
        } else {
            mapped.append(component.substr(at, scalar.bytes));
        }
        at += scalar.bytes;
    }
    const std::string_view trimmed = trimSpacesAndDots(mapped);
    if (trimmed.empty()) return std::string(kEmptyFileNameReplacement);
    // The cut can end on a dot or a space, which a second pass would trim: trim it now.
    const std::string_view cut = trimSpacesAndDots(prefixWithin(trimmed, kMaxFileNameCharacters, SIZE_MAX));
    return fittedToNameBytes(std::string(cut));
}

std::optional<std::filesystem::path> uploadedFileURL(const std::filesystem::path& uploadDirectory,
                                                     std::string_view name) {
    std::filesystem::path url = uploadDirectory / sanitizedFileName(name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(url, error))) return std::nullopt;
    return url;
}

std::string_view fileNameExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string fileNameWithSuffix(std::string_view name, std::string_view suffix) {
    const std::string_view extension = fileNameExtension(name);
    const std::string_view base =
        extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::string tail = "-" + std::string(suffix);
    if (!extension.empty()) tail += "." + std::string(extension);
    std::string out = std::string(base) + tail;
    // A name of its own sanitized form needs no cut; anything else (a name too long for its suffix)
    // is cut until it reads back to itself.
    if (out.size() <= kMaxStoredNameBytes && sanitizedFileName(out) == out) return out;
    if (auto fitted = longestFittingCut(base, tail, name)) return *fitted;
    if (auto fitted = longestFittingCut(name, "-" + std::string(suffix), name)) return *fitted;
    return out;
}

}  // namespace tavlin
