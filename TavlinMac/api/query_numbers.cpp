#include "TavlinMac/api/query_numbers.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/strings.h"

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

// from_chars also reads "inf", "nan" and, in its hex format, "1p3"; a number here starts with a
// digit, or a point and a digit.
bool startsLikeDecimal(std::string_view text) {
    return !text.empty() &&
           (isDigit(text.front()) || (text.front() == '.' && text.size() > 1 && isDigit(text[1])));
}

// The value of a decimal text beyond a double's range, as the C library rounds it: an infinity, or
// the nearest double to something too small. strtod follows the process's locale, which the GUI
// toolkit sets from the user's, so it reads in the "C" one.
double outOfRangeDecimal(std::string_view text) {
    static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, plain);
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    const bool negative = takeSign(text);
    if (!startsLikeDecimal(text)) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range ("1e400") is an error too: nothing infinite comes out.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> parseCoordinate(std::string_view text) {
    if (auto number = parseNumber(text)) return number;
    std::string_view magnitude = text;
    const bool negative = takeSign(magnitude);
    const std::string word = asciiLowercased(magnitude);
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    const double infinity =
        negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == "inf" || word == "infinity") return infinity;
    if (!startsLikeDecimal(magnitude)) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
    if (error != std::errc::result_out_of_range || end != magnitude.data() + magnitude.size())
        return std::nullopt;
    const double rounded = outOfRangeDecimal(magnitude);
    return negative ? -rounded : rounded;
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
