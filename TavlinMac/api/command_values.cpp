#include "TavlinMac/api/command_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavlin {

std::optional<double> parseNumber(std::string_view text) {
    // from_chars takes no "+" and no "0x"; both are part of the usual text form of a number.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::chars_format format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        format = std::chars_format::hex;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const std::string* queryValue(const QueryItems& query, std::string_view key) {
    const auto found = query.find(key);
    return found == query.end() ? nullptr : &found->second;
}

std::optional<double> queryOptionalNumber(const QueryItems& query, std::string_view key) {
    const std::string* value = queryValue(query, key);
    return value ? parseNumber(*value) : std::nullopt;
}

double queryNumber(const QueryItems& query, std::string_view key, double fallback) {
    return queryOptionalNumber(query, key).value_or(fallback);
}

int queryInteger(const QueryItems& query, std::string_view key, int fallback, int lo, int hi) {
    const std::string* text = queryValue(query, key);
    const std::optional<int64_t> value = text ? parseInteger(*text) : std::nullopt;
    if (!value) return fallback;
    return static_cast<int>(std::clamp<int64_t>(*value, lo, hi));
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

EngineMouseButton buttonNamed(std::string_view name) {
    return engineMouseButtonFromRaw(lowercased(name)).value_or(EngineMouseButton::left);
}

}  // namespace tavlin
