#include "kit/unicode_text.h"

#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

uint32_t lowercasedScalar(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs of capital and small letters, even first up to U+0137 and from U+014A, odd first between.
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return c + 1;
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
        return c;
    }
    if (c == 0x1E9E) return 0xDF;  // capital sharp s
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    return c;
}

}  // namespace

bool isUnicodeWhitespace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::vector<uint32_t> unicodeScalars(std::string_view text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const UnicodeScalar scalar = decodeScalar(text, at);
        out.push_back(static_cast<uint32_t>(scalar.codepoint));
        at += scalar.bytes;
    }
    return out;
}

std::optional<uint32_t> singleScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const UnicodeScalar scalar = decodeScalar(text, 0);
    if (scalar.bytes != text.size()) return std::nullopt;
    return static_cast<uint32_t>(scalar.codepoint);
}

void appendUTF8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trimmedWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const UnicodeScalar scalar = decodeScalar(text, begin);
        if (!isUnicodeWhitespace(static_cast<uint32_t>(scalar.codepoint))) break;
        begin += scalar.bytes;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const UnicodeScalar scalar = decodeScalar(text, at);
        at += scalar.bytes;
        if (!isUnicodeWhitespace(static_cast<uint32_t>(scalar.codepoint))) end = at;
    }
    return text.substr(begin, end - begin);
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const UnicodeScalar scalar = decodeScalar(text, at);
        if (scalar.valid) {
            appendUTF8(out, lowercasedScalar(static_cast<uint32_t>(scalar.codepoint)));
        } else {
            out.append(text.substr(at, scalar.bytes));
        }
        at += scalar.bytes;
    }
    return out;
}

std::u16string utf16Units(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (uint32_t c : unicodeScalars(text)) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::string utf8FromUTF16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        appendUTF8(out, c);
    }
    return out;
}

std::string replacedAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace tavlin
