#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlin {

// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// The bytes with each maximal invalid subpart replaced by U+FFFD; valid text comes back unchanged.
std::string validUTF8(std::string_view bytes);

}  // namespace tavlin
