#include "kit/text_diff_unicode.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace tavlin {

namespace {

constexpr utf8proc_int32_t kReplacement = 0xFFFD;

struct Scalar {
    utf8proc_int32_t codepoint;
    std::size_t bytes;
};

Scalar decodeAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = -1;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at;
    const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (n <= 0 || cp < 0) return {kReplacement, 1};
    return {cp, static_cast<std::size_t>(n)};
}

bool isASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::vector<GraphemeSpan> graphemeSpans(std::string_view text) {
    std::vector<GraphemeSpan> spans;
    std::size_t byte = 0;
    std::size_t unit = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    GraphemeSpan current;
    while (byte < text.size()) {
        const Scalar s = decodeAt(text, byte);
        if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, s.codepoint, &state)) {
            current.byteEnd = byte;
            current.utf16End = unit;
            spans.push_back(current);
            current = {byte, byte, unit, unit};
        }
        previous = s.codepoint;
        byte += s.bytes;
        unit += s.codepoint > 0xFFFF ? 2 : 1;
    }
    if (previous >= 0) {
        current.byteEnd = byte;
        current.utf16End = unit;
        spans.push_back(current);
    }
    return spans;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    const auto spans = graphemeSpans(text);
    clusters.reserve(spans.size());
    for (const auto& s : spans) clusters.push_back(text.substr(s.byteStart, s.byteEnd - s.byteStart));
    return clusters;
}

std::size_t characterCount(std::string_view text) {
    return graphemeSpans(text).size();
}

std::string canonicalComposition(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
        &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    if (n < 0 || out == nullptr) return std::string(text);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII has no decompositions, so two different ASCII texts are never equivalent.
    if (isASCII(a) && isASCII(b)) return false;
    return canonicalComposition(a) == canonicalComposition(b);
}

}  // namespace tavlin
