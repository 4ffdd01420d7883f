#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// Standard base64 (RFC 4648 §4) with "=" padding.
std::string base64Encode(std::span<const uint8_t> bytes);

// Strict standard base64: the length is a multiple of 4, only the standard alphabet, "=" only as the
// final one or two characters, and the unused bits of the last character are zero. Anything else
// (white space, line breaks, the URL alphabet, missing padding) gives no value.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

// base64url as tokens use it: the standard text with "+" → "-", "/" → "_" and no "=".
std::string base64urlEncode(std::span<const uint8_t> bytes);

}  // namespace tavlin
