#include "TavlinMac/overlays/notes_text_scanner.h"

#include <gtest/gtest.h>

#include "TavlinMac/overlays/presentation_notes_reader.h"

namespace tavlin {
namespace {

constexpr const char* declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Parts as presentation programs write them are read in one pass, with the XML reader's answer.
TEST(NotesTextScanner, ReadsUsualPartsAsTheXMLReaderDoes) {
    struct Case {
        std::string xml;
        std::string runs;
    };
    const std::vector<Case> cases = {
        {std::string(declaration) +
             "\n<p:notes xmlns:a=\"x\" xmlns:p=\"y\"><p:txBody><a:p><a:r><a:rPr lang=\"en-GB\" dirty=\"0\"/>"
             "<a:t>Tom &amp; Jerry</a:t></a:r><a:fld type='slidenum'><a:t>4</a:t></a:fld></a:p></p:txBody></p:notes>\n",
         "Tom & Jerry 4"},
        {"<r><a:t xml:space=\"preserve\"> one </a:t><a:t/><a:t></a:t><a:t>two</a:t></r>", " one  two"},
        {"<r><a:t>&lt;b&gt; &quot;q&quot; &apos;s&apos; &amp;lt;</a:t></r>", "<b> \"q\" 's' &lt;"},
        // A run holds the text of what it holds; a run inside a run is part of it, not one more.
        {"<r><a:t>out<b>in</b><a:t>nested</a:t>end</a:t></r>", "outinnestedend"},
        {"<r><a:t>讲稿，第一页</a:t>\t<a:tx>not a run</a:tx></r>", "讲稿，第一页"},
        {"<?xml version='1.0' encoding='utf-8'?><r  a = '1'\n b=\"x>y\" ><a:t >x</a:t ></r>", "x"},
        {"<r/>", ""},
    };
    for (const Case& c : cases) {
        const auto runs = scanNotesRuns(c.xml);
        ASSERT_TRUE(runs) << c.xml;
        EXPECT_EQ(*runs, c.runs) << c.xml;
        EXPECT_EQ(PresentationNotesReader::notesText(c.xml), PresentationNotesReader::parsedNotesText(c.xml))
            << c.xml;
    }
}

// Anything more is left to the XML reader, which gives the notes these parts hold.
TEST(NotesTextScanner, LeavesEverythingElseToTheXMLReader) {
    struct Case {
        std::string xml;
        std::string text;  // what the reader makes of it
    };
    const std::vector<Case> cases = {
        {"<r><a:t>&#72;&#x69;</a:t></r>", "Hi"},
        {"<r><!-- note --><a:t>after a comment</a:t></r>", "after a comment"},
        {"<r><a:t><![CDATA[<raw>]]></a:t></r>", "<raw>"},
        {"<r><a:t>line\r\nend</a:t></r>", "line\nend"},
        {"\xEF\xBB\xBF<r><a:t>marked</a:t></r>", "marked"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a:t>latin</a:t></r>", "latin"},
        {"<r><a:t>kept</a:t><a:t>&nbsp;</a:t></r>", "kept"},
        {"<r><a:t>kept</a:t><b></c></r>", "kept"},
        {"<r><a:t>kept</a:t></r><r/>", "kept"},
        {"<r><a:t>kept</a:t><b x='1' x='2'/></r>", "kept"},
        {"<r><a:t>kept</a:t><a:b:c/></r>", "kept"},
        {"<r><a:t>kept</a:t>]]></r>", "kept"},
        {"<r><a:t>kept</a:t>\x01</r>", "kept"},
        {"<r><a:t>unclosed", ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(scanNotesRuns(c.xml)) << c.xml;
        EXPECT_EQ(PresentationNotesReader::notesText(c.xml), c.text) << c.xml;
    }
}

}  // namespace
}  // namespace tavlin
