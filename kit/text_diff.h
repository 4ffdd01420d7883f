#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavlin {

// Edits that turn the old content of the phone's text field into the new one, counted in
// user-perceived characters (extended grapheme clusters, compared under canonical equivalence).
// Pure functions; any thread may call them.
namespace TextDiffEngine {

// Backspaces followed by insertText, typed just before the part both texts share at their end.
struct Edit {
    int64_t backspaces = 0;
    std::string insertText;
    bool operator==(const Edit&) const = default;
};

// An edit plus what the field shall hold afterwards.
struct SentinelEdit {
    int64_t backspaces = 0;
    std::string insertText;
    std::string fieldText;
    bool operator==(const SentinelEdit&) const = default;
};

// Common prefix and suffix only: changes in two places become one replacement spanning both.
Edit diff(std::string_view oldText, std::string_view newText);
// The same, with every occurrence of `removing` (when not empty) taken out of insertText.
Edit diff(std::string_view oldText, std::string_view newText, std::string_view removing);
// Keeps `sentinel` at the start of the field so that a backspace in a field that looks empty is
// still seen: clearing the field always sends at least one backspace and gives the sentinel back.
SentinelEdit sentinelDiff(std::string_view oldText, std::string_view newText, std::string_view sentinel);

// Signed number of characters from one UTF-16 offset to another; offsets are clamped into the
// text, and an offset inside a character counts from that character's start.
int64_t characterDelta(std::string_view text, int64_t fromUTF16, int64_t toUTF16);
// The UTF-16 offset of the character boundary at or before utf16Offset (clamped into the text).
int64_t characterBoundary(std::string_view text, int64_t utf16Offset);

}  // namespace TextDiffEngine
}  // namespace tavlin
