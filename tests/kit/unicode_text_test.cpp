#include "kit/unicode_text.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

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
