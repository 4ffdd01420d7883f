#include "TavlinMac/api/query_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavlin {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The optional sign: true for "-"; the text is left without it.
bool takeSign(std::string_view& text) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    const bool negative = takeSign(text);
    // from_chars also reads "inf", "nan" and, in its hex format, "1p3"; a number here starts with a
    // digit, or a point and a digit.
    const bool digitFirst = !text.empty() && (isDigit(text.front()) ||
                                              (text.front() == '.' && text.size() > 1 && isDigit(text[1])));
    if (!digitFirst) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range ("1e400") is an error too: nothing infinite comes out.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<int64_t> decimalInteger(std::string_view text) {
    const bool negative = takeSign(text);
    if (text.empty() || !isDigit(text.front())) return std::nullopt;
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

std::optional<std::string_view> queryValue(const HttpRouteRequest& request, std::string_view key) {
    const auto item = request.head.queryItems.find(key);
    if (item == request.head.queryItems.end() || item->second.empty()) return std::nullopt;
    return std::string_view(item->second);
}

int64_t clampedQueryInteger(const HttpRouteRequest& request, std::string_view key, int64_t fallback,
                            int64_t min, int64_t max) {
    const std::optional<std::string_view> text = queryValue(request, key);
    const std::optional<int64_t> value = text ? decimalInteger(*text) : std::nullopt;
    return std::clamp(value.value_or(fallback), min, max);
}

double jpegQuality(std::optional<std::string_view> text, double fallback) {
    const std::optional<double> value = text ? parseNumber(*text) : std::nullopt;
    if (!value || *value <= 0) return fallback;
    const double fraction = *value > 1 ? *value / 100 : *value;
    return std::clamp(fraction, 0.3, 1.0);
}

}  // namespace tavlin
