// Serving stored shots: previews, bytes, crops, clipboard copies and file lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/screenshots/screenshot_rig.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

QSize previewSize(ScreenshotService& service, const std::string& id, int64_t maxPixel) {
    const auto jpeg = service.previewJPEG(id, maxPixel, 0.8);
    EXPECT_TRUE(jpeg) << id;
    return jpeg ? shot_images::decodeBytes(*jpeg).size() : QSize();
}

TEST(ScreenshotServingTest, PreviewsComeFromMemoryWhileTheWriteWaitsAndFromTheFileAfter) {
    HeldDiskWrites held;
    ScreenshotRig rig(held.executor());
    const StoredShot wide = rig.store(pngOf(3000, 1000), true);
    // Nothing has been written, and the preview does not wait for it.
    EXPECT_EQ(previewSize(*rig.service, wide.id, 1440), QSize(1440, 480));
    held.runAll();
    ASSERT_TRUE(fs::exists(wide.fileURL));
    EXPECT_EQ(previewSize(*rig.service, wide.id, 1440), QSize(1440, 480));
    const StoredShot tall = rig.store(pngOf(1000, 3000));
    EXPECT_EQ(previewSize(*rig.service, tall.id, 1440), QSize(960, 2880));
    EXPECT_FALSE(rig.service->previewJPEG("sck00000000", 1440, 0.8));
}

TEST(ScreenshotServingTest, ShotDataGivesTheBytesAndTheirType) {
    HeldDiskWrites held;
    ScreenshotRig rig(held.executor());
    const std::string jpeg = jpegOf(70, 70);
    const StoredShot pending = std::get<StoredShot>(rig.service->storeImageData(jpeg, "clip", 0, true));
    auto data = rig.service->shotData(pending.id);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->mimeType, "image/jpeg");  // as stored, while in memory
    EXPECT_EQ(data->data, jpeg);
    held.runAll();
    data = rig.service->shotData(pending.id);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->mimeType, "image/jpeg");  // from the .jpg file now
    EXPECT_EQ(data->data, jpeg);
    EXPECT_EQ(rig.service->fileURL(pending.id), pending.fileURL);

    const StoredShot written = rig.store(pngOf(10, 10));
    EXPECT_EQ(rig.service->shotData(written.id)->mimeType, "image/png");
    EXPECT_FALSE(rig.service->shotData("nothing"));
}

TEST(ScreenshotServingTest, CropsCutWholePixelsIntoNewShotsOfTheSameScreen) {
    ScreenshotRig rig;
    rig.platform->setContent({{{1, 100, 100}}, {ScreenshotRig::selfPID}});
    rig.displays->setDisplays({makeDisplay(1, {0, 0, 100, 100}, true)});
    const auto captured = rig.capture(ScreenshotRig::request(0));
    ASSERT_TRUE(captured.shot) << captured.error.value_or("");
    rig.service->flushPendingDiskWrites();
    const std::string source = captured.shot->id;

    struct Case {
        std::array<double, 4> rect;
        int x, y, width, height;
    } cases[] = {
        {{0.5, 0.5, 0.0001, 0.0001}, 50, 50, 8, 8},
        {{0.99, 0.99, 1, 1}, 99, 99, 1, 1},
        {{std::nan(""), 0, 2, 2}, 0, 0, 100, 100},
    };
    for (const Case& c : cases) {
        const ShotOutcome outcome = rig.service->crop(source, c.rect, false);
        ASSERT_TRUE(std::holds_alternative<StoredShot>(outcome));
        const StoredShot& cut = std::get<StoredShot>(outcome);
        EXPECT_EQ(cut.id.substr(0, 1), "c");
        EXPECT_EQ(cut.screenIndex, captured.shot->screenIndex);
        EXPECT_EQ((std::pair{cut.width, cut.height}), (std::pair<int64_t, int64_t>{c.width, c.height}));
        // Written before the crop returns.
        EXPECT_TRUE(fs::exists(cut.fileURL));
        EXPECT_EQ(shot_images::decodeFile(cut.fileURL).size(), QSize(c.width, c.height));
    }
    // Only the two newest crops keep their decoded images.
    EXPECT_EQ(rig.service->cachedImageCount(), 2u);
    EXPECT_EQ(std::get<ScreenCaptureError>(rig.service->crop("gone", {0, 0, 1, 1}, false)).description(),
              "这张截图已经过期了，请重新截屏");
}

TEST(ScreenshotServingTest, ACopiedShotReachesTheClipboardAsPngAlsoFromAnEarlierRun) {
    ScreenshotRig rig;
    const StoredShot shot = rig.store(pngOf(90, 60));
    EXPECT_TRUE(rig.service->copyShotToClipboard(shot.id, nullptr).ok);
    auto copied = rig.clipboard->imageBytes();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->substr(1, 3), "PNG");
    EXPECT_EQ(shot_images::decodeBytes(*copied).size(), QSize(90, 60));

    // A new run knows nothing of the shot but finds its file by id.
    rig.make();
    auto other = std::make_shared<ScriptedClipboard>(rig.clock);
    EXPECT_TRUE(rig.service->copyShotToClipboard(shot.id, other).ok);
    EXPECT_EQ(other->lines(), std::vector<std::string>{"image-file " + shot.id + ".png"});

    fs::remove(shot.fileURL);
    const auto gone = rig.service->copyShotToClipboard(shot.id, nullptr);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, "这张截图已经过期了，请重新截屏");
}

TEST(ScreenshotServingTest, AShotWithoutAFileIsCopiedFromMemory) {
    HeldDiskWrites held;
    ScreenshotRig rig(held.executor());
    const StoredShot shot = rig.store(pngOf(80, 80), true, "clip");
    fs::remove_all(rig.shotsDir());
    { std::ofstream(rig.shotsDir()) << "in the way"; }
    held.runAll();
    EXPECT_TRUE(rig.service->copyShotToClipboard(shot.id, nullptr).ok);
    EXPECT_EQ(rig.clipboard->lines().back(), "image-data " + std::to_string(pngOf(80, 80).size()));
    EXPECT_TRUE(rig.service->previewJPEG(shot.id, 320, 0.5));
}

TEST(ScreenshotServingTest, FileLookupsStayInsideTheShotsFolder) {
    ScreenshotRig rig;
    const StoredShot shot = rig.store(pngOf(10, 10));
    std::ofstream(rig.dir->path() / "x.png") << "outside";
    std::ofstream(rig.shotsDir() / "earlier1.tif") << "left from before";

    EXPECT_EQ(rig.service->fileURL("  " + shot.id + "\n"), shot.fileURL);
    EXPECT_EQ(rig.service->fileURL("earlier1"), rig.shotsDir() / "earlier1.tif");
    for (const std::string id : {"../x", "a/b", ".", "..", "", "   ", "x.png", "%2e%2e"}) {
        EXPECT_EQ(rig.service->fileURL(id), std::nullopt) << id;
    }
}

}  // namespace
}  // namespace tavlin
