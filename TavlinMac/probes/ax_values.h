#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/accessibility.h"

namespace tavlin {

// A value read from the tree as one type; absent when the read failed or the value is another type.
template <class T>
std::optional<T> axValueAs(std::optional<AccessibilityValue> value) {
    if (!value) return std::nullopt;
    if (T* typed = std::get_if<T>(&*value)) return std::move(*typed);
    return std::nullopt;
}

// A number's Boolean value (a Boolean, or a number that is not 0); absent for anything else.
inline std::optional<bool> axNumberFlag(const std::optional<AccessibilityValue>& value) {
    if (!value) return std::nullopt;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag;
    if (const double* number = std::get_if<double>(&*value)) return *number != 0;
    return std::nullopt;
}

}  // namespace tavlin
