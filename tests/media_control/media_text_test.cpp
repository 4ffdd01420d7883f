#include <gtest/gtest.h>

#include "TavlinMac/media_control/media_text.h"

namespace tavlin {
namespace {

TEST(MediaText, ProgressFromValueText) {
    struct Case {
        const char* text;
        std::optional<double> progress;
    } cases[] = {
        {"12:30 / 45:00", 750.0 / 2700.0},
        {"1:02:03 / 2:04:06", 0.5},
        {"Elapsed 0:00 of 1:00", 0.0},
        {"3:00 / 2:00", std::nullopt},   // elapsed past the total: no time-based position
        {"3:00 / 2:00, 37.5 %", 0.375},  // then the percentage rule
        {"2:06 / 2:00", 1.0},            // within 5 % over the total: clamped
        {"37.5%", 0.375},
        {"50 PERCENT", 0.5},
        {"80 百分比", 0.8},
        {"150%", std::nullopt},
        {"123:45 / 200:00", std::nullopt},        // hours need their own group: no \b inside a number
        {"a12:30 / 45:00", std::nullopt},         // a letter before the digits is no boundary
        {"é12:30 / 45:00", std::nullopt},         // nor is a non-ASCII letter
        {"—12:30 / 45:00", 750.0 / 2700.0},       // punctuation is one
        {"１２:３０ / ４５:００", std::nullopt},  // other digits match but count 0: total 0
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> p = progressFromText(c.text);
        ASSERT_EQ(p.has_value(), c.progress.has_value()) << c.text;
        if (p) {
            EXPECT_NEAR(*p, *c.progress, 1e-9) << c.text;
        }
    }
}

TEST(MediaText, EpisodeAndSeasonTags) {
    struct Case {
        const char* text;
        bool episode;
        bool season;
    } cases[] = {
        {"某剧 第 12 集 在线", true, false},
        {"第3话", true, false},
        {"第\u3000７\u3000期", true, false},  // ideographic spaces and a full-width digit
        {"第集", false, false},
        {"show s01e02 - site", false, true},
        {"s1e2", false, true},
        {"(s01e02)", false, true},
        {"s01e023", false, false},
        {"xs01e02", false, false},
        {"és01e02", false, false},  // a Unicode letter before: no word boundary, unlike a byte-wise match
        {"s01e02é", false, false},
        {"s001e02", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasEpisodeTag(c.text), c.episode) << c.text;
        EXPECT_EQ(hasSeasonEpisodeTag(c.text), c.season) << c.text;
    }
}

}  // namespace
}  // namespace tavlin
