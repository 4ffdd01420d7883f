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

// The text without white space and line breaks (Unicode separators, tab to carriage return, U+0085) at
// either end. Bytes that are not UTF-8 are never trimmed.
std::string_view trimmedText(std::string_view text);
// ASCII letters lower-cased; every other byte kept.
std::string asciiLowercased(std::string_view text);

}  // namespace tavlin
