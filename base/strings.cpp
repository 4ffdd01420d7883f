#include "base/strings.h"

#include <utf8proc.h>

namespace tavlin {

namespace {

const utf8proc_uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// The code point the text starts with and its length in bytes; a length of 0 when the text does not
// start with well-formed UTF-8.
std::pair<utf8proc_int32_t, std::size_t> firstScalar(std::string_view text) {
    utf8proc_int32_t scalar = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes(text), static_cast<utf8proc_ssize_t>(text.size()), &scalar);
    if (length <= 0) return {0, 0};
    return {scalar, static_cast<std::size_t>(length)};
}

// Length of the UTF-8 sequence that ends the text, or 0 when the tail is not one.
std::size_t lastSequenceLength(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            const std::string_view tail = text.substr(start);
            return firstScalar(tail).second == tail.size() ? tail.size() : 0;
        }
    }
    return 0;
}

}  // namespace

std::string_view trimmedText(std::string_view text) {
    while (!text.empty()) {
        const auto [scalar, length] = firstScalar(text);
        if (length == 0 || !isUnicodeWhitespace(static_cast<uint32_t>(scalar))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t length = lastSequenceLength(text);
        if (length == 0) break;
        if (!isUnicodeWhitespace(static_cast<uint32_t>(firstScalar(text.substr(text.size() - length)).first)))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowercasedChar(c);
    return out;
}

std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [scalar, length] = firstScalar(text);
        if (length == 0) {
            out.push_back(text.front());
            text.remove_prefix(1);
            continue;
        }
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(scalar), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
        text.remove_prefix(length);
    }
    return out;
}

std::string lowerCasedExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return asciiLowercased(name.substr(dot + 1));
}

}  // namespace tavlin
