#include "kit/text_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kit/constants.h"
#include "kit/text_diff_unicode.h"

namespace tavlin {
namespace {

using TextDiffEngine::Edit;
using TextDiffEngine::SentinelEdit;

const std::string kSentinel(CVConstants::textSentinel);

// Types the edit into `old` with the cursor `cursor` characters from its start.
std::string applyAt(std::string_view old, const Edit& edit, std::size_t cursor) {
    const auto clusters = graphemeClusters(old);
    std::string out;
    for (std::size_t i = 0; i + edit.backspaces < cursor; ++i) out.append(clusters[i]);
    out.append(edit.insertText);
    for (std::size_t i = cursor; i < clusters.size(); ++i) out.append(clusters[i]);
    return out;
}

// The edit must turn old into new when typed at some cursor position in old.
testing::AssertionResult reproduces(std::string_view old, std::string_view expected, const Edit& edit) {
    const std::size_t m = characterCount(old);
    if (edit.backspaces < 0 || static_cast<std::size_t>(edit.backspaces) > m) {
        return testing::AssertionFailure()
               << "backspaces " << edit.backspaces << " for " << m << " characters";
    }
    for (std::size_t cursor = static_cast<std::size_t>(edit.backspaces); cursor <= m; ++cursor) {
        if (canonicallyEqual(applyAt(old, edit, cursor), expected)) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no cursor position gives the new text";
}

struct DiffCase {
    const char* name;
    std::string oldText;
    std::string newText;
    Edit expected;
};

TEST(TextDiff, TableOfCases) {
    const DiffCase cases[] = {
        {"both empty", "", "", {0, ""}},
        {"equal", "same", "same", {0, ""}},
        {"from empty", "", "abc", {0, "abc"}},
        {"to empty", "abc", "", {3, ""}},
        {"hello to help", "hello", "help", {2, "p"}},
        {"insert inside", "abc", "abXc", {0, "X"}},
        {"shorter run", "aaa", "aa", {1, ""}},
        {"repeat dropped", "abab", "ab", {2, ""}},
        {"longer run", "aa", "aaa", {0, "a"}},
        {"two places become one", "abcde", "aXcYe", {3, "XcY"}},
        {"precomposed equals decomposed", "caf\u00e9", "cafe\u0301", {0, ""}},
        {"decomposed tail changes", "caf\u00e9!", "cafe\u0301?", {1, "?"}},
        {"mark added to a letter", "e", "e\u0301", {1, "e\u0301"}},
        {"mark removed from a letter", "ae\u0301b", "aeb", {1, "e"}},
        {"stacked marks", "xa\u0301\u0302y", "xy", {1, ""}},
        {"skin tone emoji", "hi\U0001F44D\U0001F3FD", "hi", {1, ""}},
        {"skin tone changed", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FF", {1, "\U0001F44D\U0001F3FF"}},
        {"family emoji", "a\U0001F468\u200D\U0001F469\u200D\U0001F467b", "ab", {1, ""}},
        {"family grows",
         "\U0001F468\u200D\U0001F469",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         {1, "\U0001F468\u200D\U0001F469\u200D\U0001F467"}},
        {"flags",
         "\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7",
         "\U0001F1EF\U0001F1F5\U0001F1E9\U0001F1EA",
         {1, "\U0001F1E9\U0001F1EA"}},
        {"flag in a run of flags",
         "\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
         "\U0001F1EF\U0001F1F5\U0001F1E9\U0001F1EA",
         {1, ""}},
        {"half a flag", "\U0001F1EF\U0001F1F5", "\U0001F1EF\U0001F1F5\U0001F1EB", {0, "\U0001F1EB"}},
        {"keycap", "1\uFE0F\u20E3", "12", {1, "12"}},
        {"CJK insert", "你好世界", "你们好世界", {0, "们"}},
        {"CJK replace", "中文输入", "中文输出", {1, "出"}},
        {"CJK to Latin", "日本", "Japan", {2, "Japan"}},
        {"Hangul jamo equal syllable", "\u1100\u1161", "\uAC00", {0, ""}},
        {"Hangul final consonant", "\uAC00", "\uAC01", {1, "\uAC01"}},
        {"CR LF is one character", "a\r\n", "a", {1, ""}},
        {"bytes that are not UTF-8",
         "a\xff"
         "b",
         "a\xfe"
         "b",
         {1, "\xfe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Edit edit = TextDiffEngine::diff(c.oldText, c.newText);
        EXPECT_EQ(edit, c.expected);
        EXPECT_TRUE(reproduces(c.oldText, c.newText, edit));
    }
}

TEST(TextDiff, RandomEditsAlwaysReproduceTheNewText) {
    const std::vector<std::string> pool = {
        "a",
        "b",
        "\u00e9",
        "e\u0301",
        "\U0001F44D\U0001F3FD",
        "\U0001F468\u200D\U0001F469\u200D\U0001F467",
        "\U0001F1EF\U0001F1F5",
        "你",
        "好",
        "\r\n",
        "\uAC00",
        "\u1100\u1161",
        " ",
        "\u200B",
        "\u0301",
        "\U0001F1EB",  // a lone regional indicator pairs with whatever indicator follows
        "\u11A8",      // a trailing jamo joins a preceding syllable
        "\u200D",
        "\xff",
    };
    std::mt19937 rng(20240611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> parts;
        const std::size_t length = pick(9);
        for (std::size_t i = 0; i < length; ++i) parts.push_back(pool[pick(pool.size())]);
        std::string oldText;
        for (const auto& p : parts) oldText += p;
        // One to three insertions, deletions or replacements.
        for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
            const std::size_t at = pick(parts.size() + 1);
            switch (pick(3)) {
                case 0:
                    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), pool[pick(pool.size())]);
                    break;
                case 1:
                    if (at < parts.size()) parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default:
                    if (at < parts.size()) parts[at] = pool[pick(pool.size())];
            }
        }
        std::string newText;
        for (const auto& p : parts) newText += p;
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The engine segments the text again from a character boundary: that must give the same
        // characters as segmenting the whole text.
        const auto whole = graphemeClusters(newText);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const auto start = static_cast<std::size_t>(whole[i].data() - newText.data());
            const auto tail = graphemeClusters(std::string_view(newText).substr(start));
            ASSERT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + static_cast<std::ptrdiff_t>(i),
                                   whole.end()));
        }
        const Edit edit = TextDiffEngine::diff(oldText, newText);
        ASSERT_TRUE(reproduces(oldText, newText, edit))
            << testing::PrintToString(oldText) << " -> " << testing::PrintToString(newText) << ": "
            << edit.backspaces << " " << testing::PrintToString(edit.insertText);
        // Nothing to type when the texts are canonically equal.
        if (canonicallyEqual(oldText, newText)) {
            EXPECT_EQ(edit, Edit{});
        }
    }
}

TEST(TextDiff, RemovingText) {
    EXPECT_EQ(TextDiffEngine::diff("ab", kSentinel + "abc", kSentinel), (Edit{2, "abc"}));
    EXPECT_EQ(TextDiffEngine::diff("", "x--y--", "--"), (Edit{0, "xy"}));
    EXPECT_EQ(TextDiffEngine::diff("", "x---y", "--"), (Edit{0, "x-y"}));
    EXPECT_EQ(TextDiffEngine::diff("a", "a--", ""), (Edit{0, "--"}));
    EXPECT_EQ(TextDiffEngine::diff("abc", "", "b"), (Edit{3, ""}));
}

TEST(TextDiff, Sentinel) {
    struct Case {
        const char* name;
        std::string oldText;
        std::string newText;
        SentinelEdit expected;
    };
    const Case cases[] = {
        {"cleared", kSentinel + "ab", "", {2, "", kSentinel}},
        {"sentinel deleted", kSentinel, "", {1, "", kSentinel}},
        {"cleared without sentinel", "ab", "", {2, "", kSentinel}},
        {"empty to empty", "", "", {1, "", kSentinel}},
        {"emoji cleared", kSentinel + "\U0001F44D\U0001F3FD", "", {1, "", kSentinel}},
        {"sentinel lost", kSentinel + "ab", "abc", {0, "c", kSentinel + "abc"}},
        {"typed", kSentinel + "ab", kSentinel + "abc", {0, "c", kSentinel + "abc"}},
        {"first letter", kSentinel, kSentinel + "x", {0, "x", kSentinel + "x"}},
        {"old without sentinel", "ab", "ab", {0, "", kSentinel + "ab"}},
        {"CJK edit", kSentinel + "你好", kSentinel + "你们", {1, "们", kSentinel + "你们"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextDiffEngine::sentinelDiff(c.oldText, c.newText, kSentinel), c.expected);
    }
    // A sentinel that matches only by bytes, not by character, is not taken as present.
    EXPECT_EQ(TextDiffEngine::sentinelDiff("e\u0301x", "", "e"), (SentinelEdit{2, "", "e"}));
}

TEST(TextDiff, UTF16OffsetsToCharacters) {
    const std::string text = "a\U0001F600b";  // 4 UTF-16 units: a, surrogate pair, b
    struct Case {
        int64_t from, to, expected;
    };
    const Case deltas[] = {
        {1, 3, 1}, {3, 1, -1},   {1, 2, 0},  {-5, 99, 3}, {99, -5, -3},
        {2, 2, 0}, {99, 100, 0}, {4, 0, -3}, {0, 2, 1},
    };
    for (const auto& c : deltas) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(TextDiffEngine::characterDelta(text, c.from, c.to), c.expected);
    }
    EXPECT_EQ(TextDiffEngine::characterDelta("", -1, 5), 0);
    EXPECT_EQ(TextDiffEngine::characterDelta("你好", 0, 2), 2);
    // The flag is one character of four units; the family emoji one of eight.
    EXPECT_EQ(TextDiffEngine::characterDelta("\U0001F1EF\U0001F1F5x", 0, 5), 2);
    EXPECT_EQ(TextDiffEngine::characterDelta("\U0001F468\u200D\U0001F469\u200D\U0001F467", 8, 0), -1);

    struct Boundary {
        std::string text;
        int64_t offset, expected;
    };
    const Boundary boundaries[] = {
        {text, 2, 1},
        {text, 3, 3},
        {text, -1, 0},
        {text, 99, 4},
        {"e\u0301x", 1, 0},
        {"e\u0301x", 2, 2},
        {"\U0001F1EF\U0001F1F5", 2, 0},
        {"\U0001F1EF\U0001F1F5", 4, 4},
        {"", 3, 0},
    };
    for (const auto& c : boundaries) {
        SCOPED_TRACE(testing::Message() << c.offset);
        EXPECT_EQ(TextDiffEngine::characterBoundary(c.text, c.offset), c.expected);
    }
}

TEST(TextDiff, GraphemeSpansCoverTheText) {
    const std::string text = "a\u00e9e\u0301\U0001F44D\U0001F3FD你\xff";
    const auto spans = graphemeSpans(text);
    ASSERT_EQ(spans.size(), 6u);
    EXPECT_EQ(spans[3], (GraphemeSpan{6, 14, 4, 8}));
    EXPECT_EQ(spans.back(), (GraphemeSpan{17, 18, 9, 10}));
    std::string joined;
    for (auto c : graphemeClusters(text)) joined += c;
    EXPECT_EQ(joined, text);
    EXPECT_TRUE(canonicallyEqual("\u212A", "K"));  // Kelvin sign
    EXPECT_TRUE(canonicallyEqual("e\u0301\xff" "a\u0301", "\u00e9\xff" "\u00e1"));
    EXPECT_FALSE(canonicallyEqual("K", "k"));
}

}  // namespace
}  // namespace tavlin
