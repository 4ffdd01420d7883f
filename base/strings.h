#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavlin {

// The program's one set of small text helpers. Protocol text (headers, schemes, route words,
// identifiers, file extensions) is compared after ASCII lower-casing, which leaves every other byte as
// it is; text people read (titles, names, labels) is lower-cased and trimmed by Unicode's rules.
// Prefix and suffix tests are std::string_view's own starts_with and ends_with.

// White space and line breaks: space, tab, LF, VT, FF, CR.
constexpr bool isASCIISpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space and line breaks of Unicode: the separator categories (Zs, Zl, Zp), tab to carriage
// return and U+0085.
constexpr bool isUnicodeWhitespace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without ASCII white space and line breaks at either end.
constexpr std::string_view trimmedView(std::string_view s) {
    while (!s.empty() && isASCIISpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isASCIISpace(s.back())) s.remove_suffix(1);
    return s;
}

// The text without any of `bytes` at either end (" \t" for the optional white space of HTTP).
constexpr std::string_view trimmedView(std::string_view s, std::string_view bytes) {
    while (!s.empty() && bytes.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && bytes.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// The text without Unicode white space and line breaks at either end. Bytes that are not UTF-8 are
// never trimmed.
std::string_view trimmedText(std::string_view text);

// ASCII letters lower-cased (upper-cased); every other byte kept.
std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);

// Unicode's simple lower-case mapping, letter by letter; bytes that are not UTF-8 are kept.
std::string lowercased(std::string_view text);

constexpr char asciiLowercasedChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLowercasedChar(a[i]) != asciiLowercasedChar(b[i])) return false;
    }
    return true;
}

constexpr bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

// Whether the text starts with, contains or is one of the words: a braced list ({"en", "eth"}), an
// array or any other range of texts.
template <class Words = std::initializer_list<std::string_view>>
constexpr bool startsWithAny(std::string_view text, const Words& words) {
    for (std::string_view word : words) {
        if (text.starts_with(word)) return true;
    }
    return false;
}

template <class Words = std::initializer_list<std::string_view>>
constexpr bool containsAny(std::string_view text, const Words& words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

template <class Words = std::initializer_list<std::string_view>>
constexpr bool isOneOf(std::string_view text, const Words& words) {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

// The text without `suffix` when it ends with it, else the whole text.
constexpr std::string_view withoutSuffix(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

// The extension of a path's last component, ASCII lower-cased and without its dot: "gz" for
// "a/b.tar.GZ". Empty when the name has no dot, only a leading one (".profile") or ends with one.
std::string lowerCasedExtension(std::string_view path);

}  // namespace tavlin
