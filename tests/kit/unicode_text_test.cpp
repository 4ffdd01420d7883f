#include "kit/unicode_text.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

TEST(UnicodeText, LowerCasesTheLettersOfKeyboardLayouts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ZOOM:In", "zoom:in"},
        {"ÄÖÜ ÀÞ ×", "äöü àþ ×"},
        {"ĀĶĸĹŇŉŊŶŸŹŽſ", "āķĸĺňŉŋŷÿźžſ"},
        {"İ", "i"},
        {"ΆΈΌΏΑΣΩΫ", "άέόώασωϋ"},
        {"ЁЯЖ", "ёяж"},
        {"中😀", "中😀"},
        {"A\xFF"
         "B",
         "a\xFF"
         "b"},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(lowercased(text), lower) << text;
}

TEST(UnicodeText, TrimsUnicodeWhitespaceOnly) {
    EXPECT_EQ(trimmedWhitespace("\u3000\t a b\u00A0\u2029\n"), "a b");
    EXPECT_EQ(trimmedWhitespace("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is no white space
    EXPECT_EQ(trimmedWhitespace(" \n "), "");
    EXPECT_EQ(trimmedWhitespace("\xC3 x"), "\xC3 x");
}

TEST(UnicodeText, ConvertsBetweenUTF8AndUTF16) {
    EXPECT_EQ(utf16Units("aé中😀"), (std::u16string{u'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf8FromUTF16(u"aé中😀"), "aé中😀");
    EXPECT_EQ(utf8FromUTF16(std::u16string{0xD83D, u'x'}), "\uFFFDx");
    EXPECT_EQ(utf16Units("\xFFz"), (std::u16string{0xFFFD, u'z'}));
    EXPECT_EQ(singleScalar("😀"), 0x1F600u);
    EXPECT_EQ(singleScalar("ab"), std::nullopt);
    EXPECT_EQ(singleScalar(""), std::nullopt);
}

}  // namespace
}  // namespace tavlin
