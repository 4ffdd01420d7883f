#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tavlin {

// Each wire enumeration specialises EnumInfo with `all` (every case in declaration order) and,
// when its raw value is text, `raw` (the raw text of each case, same order).
template <class E>
struct EnumInfo;

template <class E>
concept ListedEnum = requires { EnumInfo<E>::all; };

template <class E>
concept TextRawEnum = ListedEnum<E> && requires { EnumInfo<E>::raw; };

template <ListedEnum E>
constexpr const auto& allCases() {
    return EnumInfo<E>::all;
}

// Position of a case in its declaration order.
template <ListedEnum E>
constexpr std::size_t caseIndex(E value) {
    const auto& all = EnumInfo<E>::all;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == value) return i;
    }
    return all.size();
}

template <ListedEnum E>
constexpr std::optional<E> fromIndex(uint64_t index) {
    const auto& all = EnumInfo<E>::all;
    if (index >= all.size()) return std::nullopt;
    return all[static_cast<std::size_t>(index)];
}

template <TextRawEnum E>
constexpr std::string_view rawValue(E value) {
    return EnumInfo<E>::raw[caseIndex(value)];
}

template <TextRawEnum E>
constexpr std::optional<E> fromRaw(std::string_view raw) {
    const auto& names = EnumInfo<E>::raw;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == raw) return EnumInfo<E>::all[i];
    }
    return std::nullopt;
}

// Enumerations whose raw value is a number (the enumerator's own value).
template <ListedEnum E>
    requires(!TextRawEnum<E>)
constexpr std::optional<E> fromRaw(uint64_t raw) {
    for (E value : EnumInfo<E>::all) {
        if (static_cast<uint64_t>(value) == raw) return value;
    }
    return std::nullopt;
}

template <ListedEnum E>
    requires(!TextRawEnum<E>)
constexpr auto rawValue(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}

}  // namespace tavlin
