#include "TavlinMac/api/query_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {
namespace {

TEST(QueryNumbers, DecimalIntegersTakeOneSignAndNothingElse) {
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"ten", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(decimalInteger(text), value) << '"' << text << '"';
    }
}

TEST(QueryNumbers, NumbersArePlainDecimalsAndAlwaysFinite) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"0", 0.0},
        {"-1", -1.0},
        {"+2.5", 2.5},
        {".5", 0.5},
        {"1.", 1.0},
        {"1e2", 100.0},
        {"-1E-2", -0.01},
        {"1e300", 1e300},
        {"-1e300", -1e300},
        {"1e-300", 1e-300},
        {"9223372036854775808", 9223372036854775808.0},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"0x1A", std::nullopt},
        {"0X1p3", std::nullopt},
        {"1p3", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"-nan", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e", std::nullopt},
        {"1,5", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parseNumber(text), value) << '"' << text << '"';
    }
}

TEST(QueryNumbers, JpegQualityReadsPercentagesAndKeepsToItsRange) {
    const std::vector<std::pair<std::optional<std::string>, double>> cases = {
        {std::nullopt, 0.7}, {"", 0.7},     {"0.5", 0.5},   {"1", 1.0},      {"1.5", 0.3},  {"85", 0.85},
        {"100", 1.0},        {"250", 1.0},  {"0.1", 0.3},   {"0", 0.7},      {"-0.5", 0.7}, {"-80", 0.7},
        {"nan", 0.7},        {"inf", 0.7},  {"1e999", 0.7}, {"abc", 0.7},    {"0.5x", 0.7}, {"+0.5", 0.5},
        {"35", 0.35},        {"0x50", 0.7}, {"1e300", 1.0}, {"1e-300", 0.3},
    };
    for (const auto& [text, quality] : cases) {
        const std::optional<std::string_view> view =
            text ? std::optional<std::string_view>(*text) : std::optional<std::string_view>();
        EXPECT_DOUBLE_EQ(jpegQuality(view, 0.7), quality) << text.value_or("(none)");
    }
}

}  // namespace
}  // namespace tavlin
