#include "kit/json_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tavlin {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isWhitespaceOrNewline(utf8proc_int32_t cp) {
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    const utf8proc_category_t category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

const utf8proc_uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Length of the UTF-8 sequence that ends at text.size(), or 0 when the tail is not one.
std::size_t lastSequenceLength(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) return text.size() - start;
    }
    return 0;
}

}  // namespace

std::string_view trimmedText(std::string_view text) {
    while (!text.empty()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(bytes(text), static_cast<utf8proc_ssize_t>(text.size()), &cp);
        if (n <= 0 || !isWhitespaceOrNewline(cp)) break;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    while (!text.empty()) {
        const std::size_t length = lastSequenceLength(text);
        if (length == 0) break;
        const std::string_view tail = text.substr(text.size() - length);
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(bytes(tail), static_cast<utf8proc_ssize_t>(tail.size()), &cp);
        if (n != static_cast<utf8proc_ssize_t>(length) || !isWhitespaceOrNewline(cp)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string canonicalForm(std::string_view text) { return canonicalComposition(text); }

std::size_t canonicalHash(std::string_view text) {
    if (isASCII(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(canonicalForm(text));
}

}  // namespace tavlin
