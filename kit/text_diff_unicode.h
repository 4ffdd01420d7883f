#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// One user-perceived character (extended grapheme cluster) of a UTF-8 text, located both in
// bytes and in UTF-16 code units, the unit the phone's text fields count in.
struct GraphemeSpan {
    std::size_t byteStart = 0;
    std::size_t byteEnd = 0;
    std::size_t utf16Start = 0;
    std::size_t utf16End = 0;
    bool operator==(const GraphemeSpan&) const = default;
};

// Splits a text into grapheme clusters. Bytes that are not valid UTF-8 count as one U+FFFD each
// (one UTF-16 unit), so any byte string can be split and joined back unchanged.
std::vector<GraphemeSpan> graphemeSpans(std::string_view text);
std::vector<std::string_view> graphemeClusters(std::string_view text);
std::size_t characterCount(std::string_view text);

// The text's canonical composition (NFC); a text that is not valid UTF-8 comes back unchanged.
std::string canonicalComposition(std::string_view text);
// Unicode canonical equivalence: a precomposed letter equals its base letter with combining marks.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace tavlin
