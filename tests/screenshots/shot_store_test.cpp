// The shot store: records, eviction, background writes and the image cache.
#include <gtest/gtest.h>

#include <fstream>

#include "TavlinMac/screenshots/shot_store.h"
#include "tests/screenshots/screenshot_rig.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

QImage pictureOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    return image;
}

class ShotStoreTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TempDir dir{"tavlin-store"};
    HeldDiskWrites held;
    fs::path shots = dir.path() / "shots";

    std::unique_ptr<ShotStore> makeStore() {
        return std::make_unique<ShotStore>(shots, clock, held.executor());
    }
};

TEST_F(ShotStoreTest, TheThirteenthShotEvictsTheOldestAndItsPendingWriteNeverLandsAFile) {
    auto store = makeStore();
    std::vector<StoredShot> made;
    for (int i = 0; i < 13; ++i) {
        auto outcome = store->storeImage(pictureOf(20, 10), "sck", i, true);
        made.push_back(std::get<StoredShot>(outcome));
        clock->advance(1);
    }
    EXPECT_EQ(store->storedShotCount(), 12u);
    EXPECT_FALSE(store->shotEntry(made[0].id));
    EXPECT_FALSE(store->hasPendingDiskWrite(made[0].id));
    EXPECT_TRUE(store->hasPendingDiskWrite(made[12].id));

    held.runAll();
    EXPECT_FALSE(fs::exists(made[0].fileURL));
    for (int i = 1; i < 13; ++i) EXPECT_TRUE(fs::exists(made[size_t(i)].fileURL)) << i;

    // A written shot that is evicted takes its file along.
    auto fourteenth = std::get<StoredShot>(store->storeImageData(pngOf(8, 8), "e", 0, false));
    EXPECT_FALSE(fs::exists(made[1].fileURL));
    EXPECT_TRUE(fs::exists(fourteenth.fileURL));
}

TEST_F(ShotStoreTest, ARecordIsVisibleAtOnceAndAnImageShotCountsItsBytesOnlyOnceWritten) {
    auto store = makeStore();
    const StoredShot image = std::get<StoredShot>(store->storeImage(pictureOf(30, 20), "sck", 2, true));
    EXPECT_TRUE(isShotID(image.id, "sck")) << image.id;
    EXPECT_EQ(image.fileURL, shots / (image.id + ".png"));
    EXPECT_EQ((std::pair{image.width, image.height}), (std::pair<int64_t, int64_t>{30, 20}));
    EXPECT_EQ(store->storedShot(image.id)->byteCount, 0);
    EXPECT_FALSE(fs::exists(image.fileURL));

    const std::string png = pngOf(64, 64);
    const StoredShot data = std::get<StoredShot>(store->storeImageData(png, "clip", 1, true));
    EXPECT_EQ(data.byteCount, int64_t(png.size()));
    EXPECT_EQ(data.fileURL.extension(), ".png");
    // Bytes keep their own format.
    const StoredShot jpeg = std::get<StoredShot>(store->storeImageData(jpegOf(32, 16), "e", 0, true));
    EXPECT_EQ(jpeg.fileURL.extension(), ".jpg");

    held.runAll();
    const int64_t written = int64_t(fs::file_size(image.fileURL));
    EXPECT_GT(written, 0);
    EXPECT_EQ(store->storedShot(image.id)->byteCount, written);
    EXPECT_FALSE(store->hasPendingDiskWrite(data.id));
    EXPECT_FALSE(store->shotEntry(data.id)->bytes);  // served from the file from now on
    EXPECT_EQ(fs::status(image.fileURL).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ShotStoreTest, BytesThatAreNoImageAreRefusedAndNothingIsStored) {
    auto store = makeStore();
    for (const std::string& bytes : {std::string(), std::string("GIF89a but not really")}) {
        const ShotOutcome outcome = store->storeImageData(bytes, "e", 0, false);
        ASSERT_TRUE(std::holds_alternative<ScreenCaptureError>(outcome));
        EXPECT_EQ(std::get<ScreenCaptureError>(outcome).description(), "无法解析图片数据");
    }
    EXPECT_EQ(store->storedShotCount(), 0u);
    EXPECT_TRUE(std::holds_alternative<StoredShot>(store->storeImageData(pngOf(1, 1), "e", 0, false)));
}

TEST_F(ShotStoreTest, AShotWhoseWriteFailedKeepsItsImageThroughLaterTrims) {
    auto store = makeStore();
    const StoredShot lost = std::get<StoredShot>(store->storeImage(pictureOf(40, 40), "sck", 0, true));
    // The folder becomes a file: the background write cannot land.
    fs::remove_all(shots);
    { std::ofstream(shots) << "in the way"; }
    held.runAll();
    EXPECT_FALSE(store->hasPendingDiskWrite(lost.id));
    fs::remove(shots);

    // Three shots with cached images come later; the trim keeps two of them and the lost one.
    std::vector<StoredShot> later;
    for (int i = 0; i < 3; ++i) {
        clock->advance(1);
        later.push_back(std::get<StoredShot>(store->storeImage(pictureOf(10, 10), "c", 0, false)));
    }
    EXPECT_FALSE(store->shotEntry(lost.id)->image.isNull());
    EXPECT_TRUE(store->shotEntry(later[0].id)->image.isNull());
    EXPECT_FALSE(store->shotEntry(later[2].id)->image.isNull());
    EXPECT_EQ(store->cachedImageCount(), 3u);
}

TEST_F(ShotStoreTest, StartUpPrunesTheFolderAndMakesItPrivate) {
    fs::create_directories(shots);
    fs::permissions(shots, fs::perms::all);
    for (int i = 0; i < 15; ++i) {
        std::ofstream(shots / ("sck0000000" + std::to_string(i % 10) + std::to_string(i) + ".png")) << "x";
    }
    auto store = makeStore();
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator()), 12);
    EXPECT_EQ(fs::status(shots).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace tavlin
