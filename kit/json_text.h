#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/text_diff_unicode.h"

namespace tavlin {

// Model texts compare under Unicode canonical equivalence (canonicallyEqual, from text_diff_unicode.h): "é"
// as one code point equals "e" followed by the combining acute accent.
// Consistent with canonicallyEqual: canonically equal texts hash alike.
std::size_t canonicalHash(std::string_view text);
// The NFC form of a text, or the text unchanged when it is not UTF-8.
std::string canonicalForm(std::string_view text);

}  // namespace tavlin
