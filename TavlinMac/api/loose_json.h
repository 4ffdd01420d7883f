#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TavlinMac/transport/server/input_bounds.h"

namespace tavlin {

// Lenient reading of request bodies: a member of the wrong type counts as absent, never as an error.

// The body when it is a JSON object; a null value otherwise (also for an empty body).
nlohmann::json looseObject(std::span<const uint8_t> body);
std::optional<std::string> looseString(const nlohmann::json& object, std::string_view key);
std::optional<double> looseFiniteNumber(const nlohmann::json& object, std::string_view key);
// A finite number held to `range`; anything else is absent.
std::optional<double> looseNumber(const nlohmann::json& object, std::string_view key, InputRange range);
// A JSON boolean as it is, a number as "it is not 0" (0.5 is true); anything else (or absent) is
// `fallback`.
bool looseFlag(const nlohmann::json& object, std::string_view key, bool fallback);
// The same, but a number counts by its whole part (0.5 is false), where a route reads the number's
// integer value.
bool looseWholeFlag(const nlohmann::json& object, std::string_view key, bool fallback);
// An array of strings; anything else, or an array holding anything but strings, is empty.
std::vector<std::string> looseStringArray(const nlohmann::json& object, std::string_view key);

// The value when it is a whole number in the range of the type: nothing for fractions, infinities,
// NaN and numbers outside it, so nothing is ever truncated into range.
std::optional<uint32_t> exactUInt32(double value);

}  // namespace tavlin
