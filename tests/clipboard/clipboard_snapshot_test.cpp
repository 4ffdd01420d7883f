#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "tests/clipboard/clipboard_fixtures.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fx = clipboard_fixtures;
using Snapshot = LightweightPasteboardSnapshot;
using ::testing::ElementsAre;

class ClipboardSnapshotTest : public ::testing::Test {
  protected:
    std::vector<std::filesystem::path> files(int count) {
        std::vector<std::filesystem::path> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(dir.path() / ("f" + std::to_string(i)));
            std::ofstream(paths.back()) << i;
        }
        return paths;
    }

    // Takes the snapshot, lets a screenshot replace the clipboard and restores.
    bool roundTrip(const PasteboardItem& user) {
        pasteboard->setForeignContent(user);
        snapshot = service.captureUserClipboardSnapshot();
        pasteboard->setForeignContent({{"image/png", "the screenshot"}});
        return service.restoreSnapshot(snapshot, pasteboard->changeCount());
    }

    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    PasteboardClipboardService service{pasteboard, nullptr};
    TempDir dir;
    std::optional<Snapshot> snapshot;
};

TEST_F(ClipboardSnapshotTest, KeepsTheOneMostUsefulRepresentationWithinItsLimits) {
    const auto some = files(2);
    const auto many = files(40);
    const std::string twentyMB(20'000'000, 'p');
    struct Case {
        const char* name;
        PasteboardItem user;
        std::optional<Snapshot> expected;
    };
    const std::vector<Case> cases = {
        {"20 MB PNG", {{"image/png", twentyMB}, {"text/plain", "ignored"}}, std::nullopt},
        {"text beside a TIFF",
         {{"image/tiff", "tiff"}, {"text/plain", "words"}},
         Snapshot{Snapshot::text{"words"}}},
        {"TIFF alone", {{"image/tiff", "tiff"}}, Snapshot{Snapshot::image{std::nullopt, "tiff"}}},
        {"files before text",
         {{"text/uri-list", uriListOf(some)}, {"text/plain", "names"}},
         Snapshot{Snapshot::fileURLs{some}}},
        {"40 files", {{"text/uri-list", uriListOf(many)}}, std::nullopt},
        {"40 files with their names",
         {{"text/uri-list", uriListOf(many)}, {"text/plain", "names"}},
         Snapshot{Snapshot::text{"names"}}},
        {"text above the limit", {{"text/plain", std::string(200'001, 't')}}, std::nullopt},
        {"GIF with its file",
         {{"image/gif", "gif"}, {"text/uri-list", uriListOf({some[0]})}},
         Snapshot{Snapshot::gif{"gif", some[0]}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->setForeignContent(c.user);
        EXPECT_EQ(service.captureUserClipboardSnapshot(), c.expected);
    }
}

TEST_F(ClipboardSnapshotTest, RestoresWhatWasTakenWhenNothingChangedSince) {
    EXPECT_TRUE(roundTrip({{"text/plain", "words"}}));
    EXPECT_EQ(pasteboard->content(), (PasteboardItem{{"text/plain", "words"}}));

    const auto some = files(2);
    EXPECT_TRUE(roundTrip({{"text/uri-list", uriListOf(some)}}));
    EXPECT_EQ(pasteboard->fileURLs(), some);
    EXPECT_TRUE(pasteboard->data("x-special/gnome-copied-files"));

    // A PNG gets its TIFF back only while small.
    EXPECT_TRUE(roundTrip({{"image/png", fx::png(500, 500)}}));
    EXPECT_THAT(pasteboard->types().value(), ElementsAre("image/png", "image/tiff"));
    EXPECT_TRUE(roundTrip({{"image/png", fx::png(2000, 2000)}}));
    EXPECT_THAT(pasteboard->types().value(), ElementsAre("image/png"));
}

TEST_F(ClipboardSnapshotTest, GIFWhoseFileVanishedComesBackWithoutIt) {
    const auto gifFile = files(1).front();
    pasteboard->setForeignContent(
        {{"image/gif", fx::twoFrameGIF()}, {"text/uri-list", uriListOf({gifFile})}});
    snapshot = service.captureUserClipboardSnapshot();
    std::filesystem::remove(gifFile);
    pasteboard->setForeignContent({{"image/png", "the screenshot"}});
    EXPECT_TRUE(service.restoreSnapshot(snapshot, pasteboard->changeCount()));
    EXPECT_EQ(pasteboard->content(), (PasteboardItem{{"image/gif", fx::twoFrameGIF()}}));
}

TEST_F(ClipboardSnapshotTest, NothingIsRestoredOverALaterChangeOrFromNothing) {
    pasteboard->setForeignContent({{"text/plain", "before"}});
    snapshot = service.captureUserClipboardSnapshot();
    pasteboard->setForeignContent({{"image/png", "the screenshot"}});
    const int64_t seen = pasteboard->changeCount();
    pasteboard->setForeignContent({{"text/plain", "copied after the screenshot"}});
    EXPECT_FALSE(service.restoreSnapshot(snapshot, seen));
    EXPECT_EQ(pasteboard->string(), "copied after the screenshot");

    const auto gone = files(1);
    std::filesystem::remove(gone.front());
    EXPECT_FALSE(service.restoreSnapshot(Snapshot{Snapshot::fileURLs{gone}}, pasteboard->changeCount()));
    EXPECT_FALSE(service.restoreSnapshot(std::nullopt, pasteboard->changeCount()));
    EXPECT_TRUE(pasteboard->writes().empty());
}

}  // namespace
}  // namespace tavlin
