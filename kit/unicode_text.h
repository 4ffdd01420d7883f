#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// Small Unicode helpers of the key paths (lower-casing and trimming are in base/strings.h). Bytes that
// are not UTF-8 read as U+FFFD, one per byte.

// The text's Unicode scalars, in order.
std::vector<uint32_t> unicodeScalars(std::string_view text);
// The one scalar of a text made of exactly one; absent for anything else.
std::optional<uint32_t> singleScalar(std::string_view text);

void appendUTF8(std::string& out, uint32_t scalar);

// UTF-16 code units of the text, and back.
std::u16string utf16Units(std::string_view text);
std::string utf8FromUTF16(std::u16string_view units);

// Every occurrence of `from` replaced by `to`.
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tavlin
