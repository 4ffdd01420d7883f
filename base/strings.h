#pragma once

#include <string_view>

namespace tavlin {

// White space and line breaks: space, tab, LF, VT, FF, CR.
constexpr bool isASCIISpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without white space and line breaks at either end.
constexpr std::string_view trimmedView(std::string_view s) {
    while (!s.empty() && isASCIISpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isASCIISpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace tavlin
