#pragma once

#include <cstddef>
#include <cstdint>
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

// One Unicode scalar decoded from UTF-8. A byte that starts no valid sequence decodes as U+FFFD
// over that one byte, with `valid` false.
struct UnicodeScalar {
    int32_t codepoint = 0;
    std::size_t bytes = 0;
    bool valid = false;
};
// The scalar starting at byte `at` (below text.size()).
UnicodeScalar decodeScalar(std::string_view text, std::size_t at);

// Walks a text one grapheme cluster at a time, without allocating. Bytes that are not valid UTF-8
// count as one U+FFFD each (one UTF-16 unit).
class GraphemeIterator {
  public:
    explicit GraphemeIterator(std::string_view text);
    // The next cluster, or false at the end of the text.
    bool next(GraphemeSpan& span);

  private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::size_t unit_ = 0;
    int32_t breakState_ = 0;
    UnicodeScalar pending_;  // first scalar of the next cluster, already decoded
};

// Splits a text into grapheme clusters. Bytes that are not valid UTF-8 count as one U+FFFD each
// (one UTF-16 unit), so any byte string can be split and joined back unchanged.
std::vector<GraphemeSpan> graphemeSpans(std::string_view text);
std::vector<std::string_view> graphemeClusters(std::string_view text);
std::size_t characterCount(std::string_view text);

// The text's canonical composition (NFC); bytes that are not UTF-8 stay as they are.
std::string canonicalComposition(std::string_view text);
// Unicode canonical equivalence: a precomposed letter equals its base letter with combining marks.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace tavlin
