#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/server/input_bounds.h"

namespace tavlin {

// Reading the numbers the routes take from query texts. A text is a number only in its plain decimal
// form, and every number leaves here held to a range (InputBounds), so a route hands its services
// nothing larger than their work was made for.

// A decimal number with an optional leading "+" or "-", digits with an optional fraction and exponent,
// and nothing else: no blanks, no hexadecimal, no "inf" or "nan", nothing beyond the range of a double.
// Absent for anything else, so what comes out is always finite.
std::optional<double> parseNumber(std::string_view text);

// A coordinate or delta as the command words hand it to the engine: parseNumber's number, or, for
// text that reads as a number but none that is finite ("nan", "inf", "infinity" in any letter case and
// with an optional sign, or a decimal beyond the range of a double such as "1e400"), NaN or the
// infinity of its sign, which the engine drops with its whole action. A decimal too small for a double
// reads as the double nearest to it. Absent for text that is no number ("abc", "0x10", blanks).
std::optional<double> parseCoordinate(std::string_view text);

// A decimal integer with an optional leading "+" or "-" and nothing else; absent for anything else,
// an overflow included.
std::optional<int64_t> decimalInteger(std::string_view text);

// The parameter's value; absent when it is missing or empty.
std::optional<std::string_view> queryValue(const HttpRouteRequest& request, std::string_view key);

// The parameter as an integer clamped into [min, max]; `fallback` when it is missing or not an integer.
int64_t clampedQueryInteger(const HttpRouteRequest& request, std::string_view key, int64_t fallback,
                            int64_t min, int64_t max);

// A JPEG quality: above 1 it is a percentage; capped at 1 and raised to at least 0.3. `fallback` when
// missing, not a number, zero or negative.
double jpegQuality(std::optional<std::string_view> text, double fallback);

}  // namespace tavlin
