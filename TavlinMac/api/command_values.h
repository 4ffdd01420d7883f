#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/injection/engine_types.h"
#include "TavlinMac/injection/unicode_text.h"
#include "kit/json_text.h"

namespace tavlin {

// How the command language reads numbers out of query values and bodies. Nothing here converts a
// number to an integer before it is known to be finite and inside the target range.

using QueryItems = std::map<std::string, std::string, std::less<>>;

// A decimal (or hexadecimal, "inf", "nan") floating-point text with an optional sign; no blanks.
std::optional<double> parseNumber(std::string_view text);
// A base-10 integer with an optional sign; "2.5" and out-of-range texts do not parse.
std::optional<int64_t> parseInteger(std::string_view text);

const std::string* queryValue(const QueryItems& query, std::string_view key);
// The key's number; a missing or unparsable value gives `fallback`.
double queryNumber(const QueryItems& query, std::string_view key, double fallback);
// The key's number when present and parsable.
std::optional<double> queryOptionalNumber(const QueryItems& query, std::string_view key);
// The key's integer clamped into [lo, hi]; a missing or unparsable value gives `fallback`.
int queryInteger(const QueryItems& query, std::string_view key, int fallback, int lo, int hi);

// A finite value, optionally rounded half away from zero, clamped into [lo, hi] and truncated;
// absent or not finite gives `fallback`.
int clampedCount(std::optional<double> value, bool rounded, int fallback, int lo, int hi);

// A level given either as a fraction or, above 1, as a percentage: the result lies in [0, 1].
double normalizedLevel(double value);

// "left", "right" or "middle" in any letter case; anything else is the left button.
EngineMouseButton buttonNamed(std::string_view name);

}  // namespace tavlin
