#include "TavlinMac/ui/state/qr_cache.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

const std::string link = "tavlin://pair?h=192.168.1.20&p=19801&t=5f3a9c0e7b21d4aa&n=Desk";

TEST(QRCache, NothingForAnEmptyPayloadOrSizeAndTheEntryStays) {
    QRCache cache;
    const QImage first = cache.image(link, 480);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(cache.image("", 480).isNull());
    EXPECT_TRUE(cache.image(link, 0).isNull());
    EXPECT_TRUE(cache.image(link, -1).isNull());
    // Longer than any code holds: nothing, and the entry is kept.
    EXPECT_TRUE(cache.image(std::string(8000, 'x'), 480).isNull());
    EXPECT_EQ(cache.image(link, 480).cacheKey(), first.cacheKey());
}

TEST(QRCache, HitIsTheSameImageAndANewSizeRendersAnew) {
    QRCache cache;
    const QImage a = cache.image(link, 480);
    EXPECT_EQ(cache.image(link, 480).cacheKey(), a.cacheKey());
    const QImage b = cache.image(link, 240);
    EXPECT_NE(b.cacheKey(), a.cacheKey());
    EXPECT_LE(b.width(), 240);
    EXPECT_NE(cache.image(link + "x", 240).cacheKey(), b.cacheKey());
}

TEST(QRCache, ScalesByWholeFactorsOnly) {
    EXPECT_EQ(QRCache::scaleFactor(33, 480), 14);
    EXPECT_EQ(33 * QRCache::scaleFactor(33, 480), 462);
    EXPECT_EQ(QRCache::scaleFactor(33, 20), 1);
    EXPECT_EQ(QRCache::scaleFactor(33, 33), 1);

    QRCache cache;
    const QImage big = cache.image(link, 480);
    EXPECT_EQ(big.width(), big.height());
    EXPECT_LE(big.width(), 480);
    const QImage small = cache.image(link, 10);
    // Smaller than the code: the code at factor 1, one pixel per module with its border.
    EXPECT_GT(small.width(), 10);
    EXPECT_EQ(big.width() % small.width(), 0);
    EXPECT_EQ(big.width() / small.width(), 480 / small.width());
    // The one-module border is white all round.
    for (int i = 0; i < small.width(); ++i) {
        EXPECT_EQ(small.pixel(i, 0), qRgb(255, 255, 255));
        EXPECT_EQ(small.pixel(0, i), qRgb(255, 255, 255));
    }
    EXPECT_EQ(small.pixel(1, 1), qRgb(0, 0, 0));  // the finder pattern's corner
}

TEST(QRCache, PairingLinkDecodes) {
    QRCache cache;
    TempDir dir("tavlin-qr");
    const auto file = dir.path() / "pair.png";
    ASSERT_TRUE(cache.image(link, 480).save(QString::fromStdString(file.string())));
    const auto [status, output] = ChildProcess::run({"/usr/bin/zbarimg", "--raw", "-q", file.string()}, 30);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.substr(0, output.find_last_not_of('\n') + 1), link);
}

}  // namespace
}  // namespace tavlin
