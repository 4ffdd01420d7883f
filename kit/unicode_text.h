#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// Small Unicode helpers of the key paths. Bytes that are not UTF-8 read as U+FFFD, one per byte.

// White space and line breaks: the separator categories plus the C0 and C1 line controls.
bool isUnicodeWhitespace(uint32_t scalar);

// The text's Unicode scalars, in order.
std::vector<uint32_t> unicodeScalars(std::string_view text);
// The one scalar of a text made of exactly one; absent for anything else.
std::optional<uint32_t> singleScalar(std::string_view text);

void appendUTF8(std::string& out, uint32_t scalar);

// The text without white space and line breaks at either end.
std::string_view trimmedWhitespace(std::string_view text);

// Lower case, letter by letter: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic, the letters a
// keyboard layout types; other characters stay as they are.
std::string lowercased(std::string_view text);

// UTF-16 code units of the text, and back.
std::u16string utf16Units(std::string_view text);
std::string utf8FromUTF16(std::u16string_view units);

// Every occurrence of `from` replaced by `to`.
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tavlin
