#include <gtest/gtest.h>

#include "platform/memory_pasteboard.h"

namespace tavlin {
namespace {

TEST(PasteboardURIs, FilePathsRoundTripThroughTheLists) {
    const std::vector<std::filesystem::path> paths = {"/tmp/plain.txt", "/home/ü ser/50% off#1?.png",
                                                      "/a/b c/é"};
    const std::string list = uriListOf(paths);
    EXPECT_EQ(list.substr(0, list.find('\r')), "file:///tmp/plain.txt");
    EXPECT_NE(list.find("file:///home/%C3%BC%20ser/50%25%20off%231%3F.png"), std::string::npos);
    EXPECT_EQ(fileURLsOfURIList(list), paths);
    EXPECT_EQ(fileURLsOfURIList(copiedFilesListOf(paths)), paths);
}

TEST(PasteboardURIs, OnlyLocalFileURIsCount) {
    const std::vector<std::pair<std::string, std::vector<std::filesystem::path>>> cases = {
        {"# comment\r\nfile:///x\r\n", {"/x"}},
        {"FILE://localhost/y\n", {"/y"}},
        {"file://elsewhere/z\nhttps://example.org/a\nfile:relative\n", {}},
        {"file:///bad%2\nfile:///nul%00\nfile:///ok%20\n", {"/ok "}},
        {"cut\nfile:///moved", {"/moved"}},
        {"", {}},
    };
    for (const auto& [list, expected] : cases) {
        EXPECT_EQ(fileURLsOfURIList(list), expected) << list;
    }
}

TEST(PasteboardURIs, FileURLsFallBackToTheCopiedFilesList) {
    MemoryPasteboard pasteboard;
    pasteboard.setForeignContent({{"x-special/gnome-copied-files", "copy\nfile:///one\nfile:///two"}});
    EXPECT_EQ(pasteboard.fileURLs(), (std::vector<std::filesystem::path>{"/one", "/two"}));
    EXPECT_FALSE(pasteboard.ownsContent());
    EXPECT_TRUE(pasteboard.write({{"text/uri-list", "file:///three\r\n"}}));
    EXPECT_EQ(pasteboard.fileURLs(), (std::vector<std::filesystem::path>{"/three"}));
    EXPECT_TRUE(pasteboard.ownsContent());
}

}  // namespace
}  // namespace tavlin
