#include "TavlinMac/overlays/presentation_document_finder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

TEST(PresentationDocumentFinder, FindsAPresentationAChildProcessHoldsOpen) {
    TempDir dir;
    const auto deck = dir.path() / "Quarterly.PPTX";
    std::ofstream(deck) << "x";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(deck.c_str(), O_RDONLY);
        const char byte = fd >= 0 ? '1' : '0';
        [[maybe_unused]] const ssize_t n = write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, '1');
    PresentationDocumentFinder finder(PresentationDocumentFinder::Places{"/proc", dir.path() / "none.xbel"});
    EXPECT_EQ(finder.find(getpid(), ""), deck);
    EXPECT_EQ(finder.openPresentation(child), deck);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(finder.openPresentation(getpid()));
}

TEST(PresentationDocumentFinder, FallsBackToTheNewestRecentFileNamedInTheTitle) {
    TempDir dir;
    const auto xbel = dir.path() / "recently-used.xbel";
    std::ofstream(xbel) << R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///home/u/old/talk.pptx" added="2026-01-01T10:00:00Z" modified="2026-01-01T10:00:00Z" visited="2026-01-01T10:00:00Z"/>
  <bookmark href="file:///home/u/new/talk.pptx" added="2026-02-01T10:00:00Z" modified="2026-02-01T10:00:00Z" visited="2026-02-01T10:00:00Z"/>
  <bookmark href="file:///home/u/My%20Deck.pptx" added="2026-01-15T10:00:00Z" modified="2026-01-15T10:00:00Z" visited="2026-01-15T10:00:00Z"/>
  <bookmark href="file:///home/u/talk.odp" added="2026-03-01T10:00:00Z" modified="2026-03-01T10:00:00Z" visited="2026-03-01T10:00:00Z"/>
  <bookmark href="https://example.invalid/talk.pptx" added="2026-03-01T10:00:00Z" modified="2026-03-01T10:00:00Z" visited="2026-03-01T10:00:00Z"/>
</xbel>)";
    PresentationDocumentFinder finder(PresentationDocumentFinder::Places{dir.path() / "proc", xbel});
    EXPECT_EQ(finder.find(123, "talk.pptx - LibreOffice Impress"), std::filesystem::path("/home/u/new/talk.pptx"));
    EXPECT_EQ(finder.find(123, "My Deck.pptx - Impress"), std::filesystem::path("/home/u/My Deck.pptx"));
    EXPECT_FALSE(finder.find(123, "talk.odp - Impress"));
    EXPECT_FALSE(finder.find(123, ""));
}

}  // namespace
}  // namespace tavlin
