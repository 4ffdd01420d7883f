#include "TavlinMac/overlays/presentation_notes_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/overlays/pptx_builder.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

class NotesReaderTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::vector<PptxPart>& parts, bool deflated = true) {
        const auto path = dir.path() / ("deck" + std::to_string(++count) + ".pptx");
        writePptx(path, parts, deflated);
        return path;
    }
    TempDir dir;
    int count = 0;
};

TEST_F(NotesReaderTest, StoredAndDeflatedPartsGiveNotesBySlideNumber) {
    for (bool deflated : {false, true}) {
        const auto path =
            write({slidePart(1), slidePart(2), notesPart(1, {"First", "slide"}), notesPart(2, {"Second"})}, deflated);
        const auto notes = PresentationNotesReader::read(path);
        ASSERT_TRUE(notes) << deflated;
        EXPECT_EQ(notes->highestSlide, 2) << deflated;
        EXPECT_EQ(notes->notes, (std::map<int, std::string>{{1, "First slide"}, {2, "Second"}})) << deflated;
    }
}

TEST_F(NotesReaderTest, SlidesWithoutNotesStillGiveTheTotal) {
    std::vector<PptxPart> parts;
    for (int i = 1; i <= 12; ++i) parts.push_back(slidePart(i));
    parts.push_back({"ppt/slides/slide0.xml", "<p:sld/>"});
    parts.push_back({"ppt/slides/slideX.xml", "<p:sld/>"});
    parts.push_back({"ppt/slides/_rels/slide13.xml.rels", "<r/>"});
    const auto notes = PresentationNotesReader::read(write(parts));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->highestSlide, 12);
    EXPECT_TRUE(notes->notes.empty());
}

TEST_F(NotesReaderTest, PartZeroEmptyAndOversizedPartsAndInvalidTextAreSkipped) {
    std::string big = notesXml({"big"});
    big.resize(2'000'001, ' ');
    const auto notes = PresentationNotesReader::read(write({
        notesPart(0, {"zero"}),
        {"ppt/notesSlides/notesSlide2.xml", ""},
        {"ppt/notesSlides/notesSlide3.xml", big},
        {"ppt/notesSlides/notesSlide4.xml", notesXml({"bad \xff byte"})},
        notesPart(5, {"kept"}),
    }));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->notes, (std::map<int, std::string>{{5, "kept"}}));
}

TEST_F(NotesReaderTest, AFileCutShortKeepsTheEntriesBeforeTheCut) {
    const auto path =
        write({notesPart(1, {"one"}), notesPart(2, {"two"}), notesPart(3, {std::string(4000, 'x')})}, false);
    const auto size = std::filesystem::file_size(path);
    // Cut inside the third part: the directory and the end record are gone with it.
    std::filesystem::resize_file(path, size - 2000);
    const auto notes = PresentationNotesReader::read(path);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->notes.count(1), 1u);
    EXPECT_EQ(notes->notes.count(2), 1u);
    EXPECT_EQ(notes->notes.count(3), 0u);
}

TEST_F(NotesReaderTest, FilesThatAreNoPackageGiveNothing) {
    const auto path = dir.path() / "short.pptx";
    std::ofstream(path) << "PK\x05\x06 too short";
    EXPECT_FALSE(PresentationNotesReader::read(path));
    EXPECT_FALSE(PresentationNotesReader::read(dir.path() / "missing.pptx"));
}

TEST(NotesText, RunsAreDecodedJoinedAndTrimmed) {
    struct Case {
        std::string xml;
        std::string text;
    };
    const std::vector<Case> cases = {
        {notesXml({"&amp;lt;"}), "&lt;"},
        {notesXml({"&lt;b&gt;"}), "<b>"},
        {notesXml({"&#72;&#x69;"}), "Hi"},
        {notesXml({"one", "two"}), "one two"},
        {notesXml({" ", "one", " ", "two", " "}), "one   two"},
        {notesXml({"", "solo"}), "solo"},
        {R"(<p:notes xmlns:a="x" xmlns:p="y"><a:t xml:space="preserve"> spaced </a:t></p:notes>)", "spaced"},
        {"<p:notes><a:t>undeclared prefix</a:t></p:notes>", "undeclared prefix"},
        {"<p:notes><a:tx>not a run</a:tx></p:notes>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PresentationNotesReader::notesText(c.xml), c.text) << c.xml;
}

TEST(NotesText, PartNumbersAreDecimalOnly) {
    EXPECT_EQ(PresentationNotesReader::partNumber("ppt/slides/slide12.xml", "ppt/slides/slide", ".xml"), 12);
    for (const char* name : {"ppt/slides/slide.xml", "ppt/slides/slide+1.xml", "ppt/slides/slide-1.xml",
                             "ppt/slides/slide1a.xml", "ppt/slides/slide99999999999.xml"}) {
        EXPECT_FALSE(PresentationNotesReader::partNumber(name, "ppt/slides/slide", ".xml")) << name;
    }
}

}  // namespace
}  // namespace tavlin
