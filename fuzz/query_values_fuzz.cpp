// The readers of numbers the phone sends in query values: the input is the query of a request
// target, split and decoded as the engine does, and every value, and the raw input as one value,
// goes through every reader. A number that reads is finite, written in decimal and the value strtod
// gives for the same text; an integer that reads prints back to the same text (less its sign and
// leading zeros), and every integer text in range reads. What a reader bounds lies in its range.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/api/query_numbers.h"
#include "TavlinMac/transport/http/http_request.h"
#include "TavlinMac/transport/http/http_router.h"
#include "fuzz/fuzz_check.h"

namespace tavlin {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// [+-]? digits [. digits] or [+-]? . digits, then an optional exponent [eE][+-]? digits.
bool isDecimalNumberText(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    size_t at = 0;
    size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        size_t exponentDigits = 0;
        while (at < text.size() && isDigit(text[at])) ++at, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return at == text.size();
}

// The text of an integer as std::to_string writes it, when the text is [+-]? digits; none otherwise.
std::optional<std::string> canonicalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
    }
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text == "0") return std::string("0");
    return (negative ? "-" : "") + std::string(text);
}

bool fitsInInt64(const std::string& canonical) {
    const bool negative = canonical.front() == '-';
    const std::string_view digits = std::string_view(canonical).substr(negative ? 1 : 0);
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

void checkInteger(std::string_view text, const std::optional<int64_t>& value) {
    const std::optional<std::string> canonical = canonicalInteger(text);
    if (value) {
        FUZZ_CHECK(canonical.has_value());
        FUZZ_CHECK(*canonical == std::to_string(*value));
    } else {
        FUZZ_CHECK(!canonical || !fitsInInt64(*canonical));
    }
}

// The ranges and fallbacks the routes clamp with.
struct Range {
    int fallback, lo, hi;
};
constexpr Range kRanges[] = {{1, -100, 100}, {1, 1, 16}, {0, 0, 100'000}, {0, -1, 256}, {30, 1, 150}};

void checkNumber(std::string_view text) {
    const std::optional<double> number = parseNumber(text);
    if (number) {
        FUZZ_CHECK(std::isfinite(*number));
        FUZZ_CHECK(isDecimalNumberText(text));
        const std::string copy(text);
        char* end = nullptr;
        const double expected = std::strtod(copy.c_str(), &end);
        FUZZ_CHECK(end == copy.c_str() + copy.size());
        FUZZ_CHECK(*number == expected);
        const double level = normalizedLevel(*number);
        FUZZ_CHECK(level >= 0 && level <= 1);
    }
    for (const Range& range : kRanges) {
        for (const bool rounded : {false, true}) {
            const int count = clampedCount(number, rounded, range.fallback, range.lo, range.hi);
            FUZZ_CHECK(count >= range.lo && count <= range.hi);
        }
    }

    // A coordinate is the number where there is one; otherwise it is there only for a decimal text
    // beyond a double's range (as strtod rounds it) or the words of a number that is not finite.
    const std::optional<double> coordinate = parseCoordinate(text);
    if (number) {
        FUZZ_CHECK(coordinate == number);
    } else if (coordinate) {
        const std::string copy(text);
        if (isDecimalNumberText(text)) {
            const double expected = std::strtod(copy.c_str(), nullptr);
            FUZZ_CHECK(*coordinate == expected || (std::isnan(*coordinate) && std::isnan(expected)));
        } else {
            std::string word = copy;
            if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.erase(0, 1);
            for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
            FUZZ_CHECK(word == "nan" || word == "inf" || word == "infinity");
            FUZZ_CHECK(!std::isfinite(*coordinate));
        }
    }

    checkInteger(text, decimalInteger(text));
    (void)buttonNamed(text);
}

void checkQuery(const HttpRouteRequest& request) {
    const QueryItems& query = request.head.queryItems;
    for (const auto& [key, value] : query) {
        checkNumber(value);
        FUZZ_CHECK(queryValue(query, key) == &value);
        const std::optional<double> number = queryOptionalNumber(query, key);
        FUZZ_CHECK(!number || std::isfinite(*number));
        for (const Range& range : kRanges) {
            const InputRange bounds{static_cast<double>(range.lo), static_cast<double>(range.hi)};
            const double bounded = queryNumber(query, key, range.fallback, bounds);
            FUZZ_CHECK(bounded >= range.lo && bounded <= range.hi);
            const std::optional<double> held = queryOptionalNumber(query, key, bounds);
            FUZZ_CHECK(!held || (*held >= range.lo && *held <= range.hi));
            const int integer = queryInteger(query, key, range.fallback, bounds);
            FUZZ_CHECK(integer >= range.lo && integer <= range.hi);
            const std::optional<int> optionalInteger = queryOptionalInteger(query, key, bounds);
            FUZZ_CHECK(!optionalInteger || (*optionalInteger >= range.lo && *optionalInteger <= range.hi));
            const int64_t clamped = clampedQueryInteger(request, key, range.fallback, range.lo, range.hi);
            FUZZ_CHECK(clamped >= range.lo && clamped <= range.hi);
        }
        const int64_t wide = clampedQueryInteger(request, key, 48, INT_MIN, INT_MAX);
        FUZZ_CHECK(wide >= INT_MIN && wide <= INT_MAX);
        const double quality = jpegQuality(queryValue(request, key), 0.82);
        FUZZ_CHECK(quality == 0.82 || (quality >= 0.3 && quality <= 1));
    }
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const std::string_view input = fuzz::asText(data, size);
    checkNumber(input);
    const auto head = parseHTTPHead("GET /api/v2/cmd?" + std::string(input) + " HTTP/1.1");
    if (!head) return 0;
    HttpRouteRequest request;
    request.head = *head;
    checkQuery(request);
    return 0;
}
