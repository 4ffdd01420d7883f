#include "TavlinMac/windows/window_title.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

TEST(CleanWindowTitle, CutsTheApplicationSuffixAndFoldsLines) {
    struct Case {
        std::string raw;
        std::string app;
        std::string expected;
    };
    const Case cases[] = {
        {"Report.docx \u2014 Pages", "Pages", "Report.docx"},
        {"Inbox - Mail", "Mail", "Inbox"},
        {"Draft \u2013 Notes", " Notes\n", "Draft"},
        {"Mail", "Mail", "Mail"},  // the suffix must be shorter than the title
        {" - Mail", "Mail", "- Mail"},
        {"a\nb", "", "a b"},
        {"\r\n  spaced \t", "App", "spaced"},
        {"Inbox - Mail - Mail", "Mail", "Inbox - Mail"},  // only one suffix goes
        {"Inbox \u2014 Mailer", "Mail", "Inbox \u2014 Mailer"},
        {"   ", "App", ""},
        {"\u00a0Caf\u00e9 \u2014 Browser\u3000", "Browser", "Caf\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanWindowTitle(c.raw, c.app), c.expected) << c.raw;
}

TEST(CleanWindowTitle, LimitsLengthByCharactersKeepingDocumentEnds) {
    const std::string exact = repeated('x', 72);
    EXPECT_EQ(cleanWindowTitle(exact, ""), exact);

    const std::string longer = repeated('y', 71) + " z";
    EXPECT_EQ(cleanWindowTitle(longer, ""), repeated('y', 71));  // cut at 72 and trimmed

    const std::string pdf = repeated('a', 50) + repeated('b', 46) + ".pdf";  // 100 characters
    const std::string cut = cleanWindowTitle(pdf, "");
    EXPECT_EQ(cut, repeated('a', 44) + "\u2026" + repeated('b', 23) + ".pdf");

    const std::string upper = repeated('a', 96) + ".PDF";
    EXPECT_EQ(cleanWindowTitle(upper, ""), repeated('a', 44) + "\u2026" + repeated('a', 23) + ".PDF");

    // Multi-byte characters count once each and are never split.
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "\u00e9";
    std::string expected;
    for (int i = 0; i < 72; ++i) expected += "\u00e9";
    EXPECT_EQ(cleanWindowTitle(wide, ""), expected);
}

TEST(IsDocumentName, NeedsAKnownExtensionAfterANonLeadingDot) {
    EXPECT_TRUE(isDocumentName("Report.pdf"));
    EXPECT_TRUE(isDocumentName("Deck.Key"));
    EXPECT_TRUE(isDocumentName("a.b.json"));
    EXPECT_FALSE(isDocumentName(".pdf"));
    EXPECT_FALSE(isDocumentName("name."));
    EXPECT_FALSE(isDocumentName("archive.tar"));
    EXPECT_FALSE(isDocumentName("no extension"));
}

}  // namespace
}  // namespace tavlin
