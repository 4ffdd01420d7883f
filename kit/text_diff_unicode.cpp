#include "kit/text_diff_unicode.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace tavlin {

namespace {

constexpr int32_t kReplacement = 0xFFFD;

bool isASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::size_t utf16Units(int32_t codepoint) {
    return codepoint > 0xFFFF ? 2 : 1;
}

}  // namespace

UnicodeScalar decodeScalar(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = -1;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at;
    const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (n <= 0 || cp < 0) return {kReplacement, 1, false};
    return {cp, static_cast<std::size_t>(n), true};
}

GraphemeIterator::GraphemeIterator(std::string_view text) : text_(text) {
    if (!text_.empty()) pending_ = decodeScalar(text_, 0);
}

bool GraphemeIterator::next(GraphemeSpan& span) {
    if (byte_ >= text_.size()) return false;
    span.byteStart = byte_;
    span.utf16Start = unit_;
    int32_t previous = pending_.codepoint;
    byte_ += pending_.bytes;
    unit_ += utf16Units(previous);
    // The break state must see every adjacent pair once, in order.
    while (byte_ < text_.size()) {
        pending_ = decodeScalar(text_, byte_);
        if (utf8proc_grapheme_break_stateful(previous, pending_.codepoint, &breakState_)) break;
        previous = pending_.codepoint;
        byte_ += pending_.bytes;
        unit_ += utf16Units(previous);
    }
    span.byteEnd = byte_;
    span.utf16End = unit_;
    return true;
}

std::vector<GraphemeSpan> graphemeSpans(std::string_view text) {
    std::vector<GraphemeSpan> spans;
    GraphemeIterator it(text);
    for (GraphemeSpan span; it.next(span);) spans.push_back(span);
    return spans;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    GraphemeIterator it(text);
    for (GraphemeSpan s; it.next(s);) clusters.push_back(text.substr(s.byteStart, s.byteEnd - s.byteStart));
    return clusters;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    GraphemeIterator it(text);
    for (GraphemeSpan s; it.next(s);) ++count;
    return count;
}

namespace {

void appendComposed(std::string& out, std::string_view valid) {
    if (isASCII(valid)) {
        out.append(valid);
        return;
    }
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(valid.data()), static_cast<utf8proc_ssize_t>(valid.size()),
        &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
    if (n < 0 || composed == nullptr) {
        out.append(valid);
        return;
    }
    out.append(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(n));
}

}  // namespace

std::string canonicalComposition(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    // A byte that is not UTF-8 stands for U+FFFD, which nothing composes with, so each valid run
    // is composed on its own and the stray bytes are kept in place.
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const UnicodeScalar scalar = decodeScalar(text, i);
        if (scalar.valid) {
            i += scalar.bytes;
            continue;
        }
        appendComposed(out, text.substr(runStart, i - runStart));
        out.push_back(text[i]);
        runStart = ++i;
    }
    appendComposed(out, text.substr(runStart));
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII has no decompositions, so two different ASCII texts are never equivalent.
    if (isASCII(a) && isASCII(b)) return false;
    return canonicalComposition(a) == canonicalComposition(b);
}

}  // namespace tavlin
