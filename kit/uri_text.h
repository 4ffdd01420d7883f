#pragma once

// The character rules of URI components (RFC 3986) and percent-decoding, shared by the pairing URI
// and the HTTP request target.

#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// A–Z a–z 0–9 and "-._~".
bool isURIUnreserved(char c);

// Whether every character of a component is unreserved, a sub-delimiter or one of `extra`, and every
// "%" starts a well-formed escape of two hexadecimal digits.
bool isValidURIComponent(std::string_view text, std::string_view extra);

// Percent-decodes a component that isValidURIComponent accepted; none when the bytes are not UTF-8.
// A plus sign stays a plus sign.
std::optional<std::string> percentDecodedURIComponent(std::string_view text);

}  // namespace tavlin
