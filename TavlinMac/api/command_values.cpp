#include "TavlinMac/api/command_values.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"

namespace tavlin {

const std::string* queryValue(const QueryItems& query, std::string_view key) {
    const auto found = query.find(key);
    return found == query.end() ? nullptr : &found->second;
}

std::optional<double> queryOptionalNumber(const QueryItems& query, std::string_view key) {
    const std::string* value = queryValue(query, key);
    return value ? parseNumber(*value) : std::nullopt;
}

std::optional<double> queryOptionalNumber(const QueryItems& query, std::string_view key, InputRange range) {
    const std::optional<double> value = queryOptionalNumber(query, key);
    return value ? std::optional<double>(range.bound(*value)) : std::nullopt;
}

double queryNumber(const QueryItems& query, std::string_view key, double fallback, InputRange range) {
    return queryOptionalNumber(query, key, range).value_or(fallback);
}

double queryCoordinate(const QueryItems& query, std::string_view key, double fallback, InputRange range) {
    const std::string* text = queryValue(query, key);
    const std::optional<double> value = text ? parseCoordinate(*text) : std::nullopt;
    return value ? range.bound(*value) : fallback;
}

std::optional<int> queryOptionalInteger(const QueryItems& query, std::string_view key, InputRange range) {
    const std::string* text = queryValue(query, key);
    const std::optional<int64_t> value = text ? decimalInteger(*text) : std::nullopt;
    if (!value) return std::nullopt;
    return static_cast<int>(range.boundCount(*value));
}

int queryInteger(const QueryItems& query, std::string_view key, int fallback, InputRange range) {
    return queryOptionalInteger(query, key, range).value_or(fallback);
}

int clampedCount(std::optional<double> value, bool rounded, int fallback, int lo, int hi) {
    if (!value || !std::isfinite(*value)) return fallback;
    const double v = rounded ? std::round(*value) : *value;
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

double normalizedLevel(double value) {
    if (value > 1) return std::min(value / 100.0, 1.0);
    return std::max(value, 0.0);
}

SystemActionRequest boundedAction(SystemActionRequest request) {
    if (request.value) {
        request.value = std::isfinite(*request.value)
                            ? std::optional<double>(InputBounds::actionValue.bound(*request.value))
                            : std::nullopt;
    }
    return request;
}

EngineMouseButton buttonNamed(std::string_view name) {
    return engineMouseButtonFromRaw(asciiLowercased(name)).value_or(EngineMouseButton::left);
}

}  // namespace tavlin
