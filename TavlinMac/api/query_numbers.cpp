#include "TavlinMac/api/query_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavlin {

std::optional<std::string_view> queryValue(const HttpRouteRequest& request, std::string_view key) {
    const auto item = request.head.queryItems.find(key);
    if (item == request.head.queryItems.end() || item->second.empty()) return std::nullopt;
    return std::string_view(item->second);
}

std::optional<int64_t> decimalInteger(std::string_view text) {
    // from_chars takes a minus but no plus; a sign followed by another sign is not a number.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr uint64_t maxPositive = static_cast<uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > maxPositive) return std::nullopt;
        return static_cast<int64_t>(magnitude);
    }
    if (magnitude > maxPositive + 1) return std::nullopt;
    return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

int64_t clampedQueryInteger(const HttpRouteRequest& request, std::string_view key, int64_t fallback,
                            int64_t min, int64_t max) {
    const std::optional<std::string_view> text = queryValue(request, key);
    const std::optional<int64_t> value = text ? decimalInteger(*text) : std::nullopt;
    return std::clamp(value.value_or(fallback), min, max);
}

double jpegQuality(std::optional<std::string_view> text, double fallback) {
    if (!text || text->empty()) return fallback;
    double value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value) || value <= 0)
        return fallback;
    if (value > 1) value /= 100;
    return std::clamp(value, 0.3, 1.0);
}

}  // namespace tavlin
