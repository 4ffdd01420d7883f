#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/api/query_numbers.h"
#include "TavlinMac/services/engine_types.h"
#include "kit/models_system.h"

namespace tavlin {

// How the command language reads numbers out of query values and bodies. Every number leaves here
// within a range (InputBounds); nothing here converts a number to an integer before it is known to
// be finite and inside the target range.

using QueryItems = std::map<std::string, std::string, std::less<>>;

const std::string* queryValue(const QueryItems& query, std::string_view key);
// The key's number held to `range`; a missing or unparsable value gives `fallback`.
double queryNumber(const QueryItems& query, std::string_view key, double fallback, InputRange range);
// The key's number when present and parsable, not yet held to a range: for the readers below.
std::optional<double> queryOptionalNumber(const QueryItems& query, std::string_view key);
// The key's number held to `range` when present and parsable.
std::optional<double> queryOptionalNumber(const QueryItems& query, std::string_view key, InputRange range);
// A coordinate or delta of the pointer, scroll and window words held to `range`: a number that is
// not finite is handed on as it is (parseCoordinate), so the engine drops the whole action; a missing
// value or text that is no number gives `fallback`.
double queryCoordinate(const QueryItems& query, std::string_view key, double fallback, InputRange range);
// The key's integer held to `range`; a missing or unparsable value gives `fallback`.
int queryInteger(const QueryItems& query, std::string_view key, int fallback, InputRange range);
// The key's integer held to `range` when present and parsable.
std::optional<int> queryOptionalInteger(const QueryItems& query, std::string_view key, InputRange range);

// A finite value, optionally rounded half away from zero, clamped into [lo, hi] and truncated;
// absent or not finite gives `fallback`.
int clampedCount(std::optional<double> value, bool rounded, int fallback, int lo, int hi);

// A level given either as a fraction or, above 1, as a percentage: the result lies in [0, 1].
double normalizedLevel(double value);

// A system action's value held to the range any action reads (a value that is not finite is none),
// however it came: from the query or from a posted body.
SystemActionRequest boundedAction(SystemActionRequest request);

// "left", "right" or "middle" in any letter case; anything else is the left button.
EngineMouseButton buttonNamed(std::string_view name);

}  // namespace tavlin
