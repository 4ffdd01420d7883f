#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TavlinMac/transport/http/http_router.h"

namespace tavlin {

// Lenient reading of the query parameters the routes take: a bad value takes the route's default.

// The parameter's value; absent when it is missing or empty.
std::optional<std::string_view> queryValue(const HttpRouteRequest& request, std::string_view key);

// A decimal integer with an optional leading "+" or "-" and nothing else; absent for anything else,
// an overflow included.
std::optional<int64_t> decimalInteger(std::string_view text);

// The parameter as an integer clamped into [min, max]; `fallback` when it is missing or not an integer.
int64_t clampedQueryInteger(const HttpRouteRequest& request, std::string_view key, int64_t fallback,
                            int64_t min, int64_t max);

// A JPEG quality: above 1 it is a percentage; capped at 1 and raised to at least 0.3. `fallback` when
// missing, not a number, zero, negative or not finite.
double jpegQuality(std::optional<std::string_view> text, double fallback);

}  // namespace tavlin
