// The shared text helpers: ASCII rules for protocol text, Unicode rules for text people read.
#include "base/strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlin {
namespace {

TEST(StringsTest, ASCIITrimmingTakesWhiteSpaceOrTheGivenBytes) {
    struct Case {
        std::string_view text, trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII white space
        {"\nline\r\n", "line"},
    };
    for (const Case& c : cases) EXPECT_EQ(trimmedView(c.text), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(trimmedView("\t chunked \t", " \t"), "chunked");
    EXPECT_EQ(trimmedView("\nchunked\n", " \t"), "\nchunked\n");  // HTTP's rule: spaces and tabs only
    EXPECT_EQ(trimmedView(". .name. .", " ."), "name");
    EXPECT_EQ(trimmedView("...", "."), "");
}

TEST(StringsTest, UnicodeTrimmingTakesSeparatorsAndLineBreaksOnly) {
    struct Case {
        std::string_view text, trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"   ", ""},
        {" \t\r\n x y \n", "x y"},
        {"\u3000\t a b\u00A0\u2029\n", "a b"},
        {"\xC2\xA0\xE3\x80\x80word\xE2\x80\xA8\xC2\x85", "word"},  // NBSP, ideographic space, LS, NEL
        {"\u200Bx\u200B", "\u200Bx\u200B"},                          // zero-width space is no white space
        {"\xFF ", "\xFF"},                                           // bytes that are not UTF-8 stay
        {"\xC3 x", "\xC3 x"},
        {" \xE3\x80", "\xE3\x80"},  // a cut-off sequence is not white space
    };
    for (const Case& c : cases) EXPECT_EQ(trimmedText(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(StringsTest, ASCIICaseLeavesEveryOtherByteAlone) {
    EXPECT_EQ(asciiLowercased(""), "");
    EXPECT_EQ(asciiLowercased("WiN64-\xC3\x89"), "win64-\xC3\x89");
    EXPECT_EQ(asciiLowercased("\xC4\xB0X\xFF"), "\xC4\xB0x\xFF");  // "İ" stays: protocol text is ASCII
    EXPECT_EQ(asciiUppercased("get \xC3\xA9"), "GET \xC3\xA9");
    EXPECT_TRUE(equalsIgnoringASCIICase("File://", "file://"));
    EXPECT_FALSE(equalsIgnoringASCIICase("\xC3\x89", "\xC3\xA9"));
    EXPECT_TRUE(startsWithIgnoringASCIICase("FE80::1", "fe80:"));
    EXPECT_FALSE(startsWithIgnoringASCIICase("fe8", "fe80:"));
}

TEST(StringsTest, UnicodeLowerCasingMapsLettersOfEveryScript) {
    struct Case {
        std::string text, lower;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"ZOOM:In", "zoom:in"},
        {"ÄÖÜ ÀÞ ×", "äöü àþ ×"},
        {"ĀĶĸĹŇŉŊŶŸŹŽſ", "āķĸĺňŉŋŷÿźžſ"},
        {"İ", "i"},
        {"ΆΈΌΏΑΣΩΫ", "άέόώασωϋ"},
        {"ЁЯЖ", "ёяж"},
        {"ԱՐ", "ար"},  // Armenian
        {"中😀", "中😀"},
        {"A\xFF"
         "B",
         "a\xFF"
         "b"},
        {"\xE3\x80", "\xE3\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(lowercased(c.text), c.lower) << c.text;
}

TEST(StringsTest, PrefixesSuffixesAndExtensions) {
    EXPECT_TRUE(startsWithAny("wlan0", {"en", "eth", "wl"}));
    EXPECT_FALSE(startsWithAny("", {"en"}));
    EXPECT_TRUE(containsAny("wps 图片", {"图片"}));
    EXPECT_EQ(withoutSuffix("kate.desktop", ".desktop"), "kate");
    EXPECT_EQ(withoutSuffix("kate", ".desktop"), "kate");

    struct Case {
        std::string_view path, extension;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"photo.JPG", "jpg"},
        {"a/b.tar.GZ", "gz"},
        {".profile", ""},
        {"notes.", ""},
        {"..", ""},
        {"v1.2/notes", ""},
        {"dir.d/", ""},
        {"/home/u/.cache/x.PNG", "png"},
        {"Bild.\xC3\x84", "\xC3\x84"},  // non-ASCII letters are kept as they are
    };
    for (const Case& c : cases) EXPECT_EQ(lowerCasedExtension(c.path), c.extension) << '"' << c.path << '"';
}

}  // namespace
}  // namespace tavlin
