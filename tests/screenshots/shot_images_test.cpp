// Previews and crops of shots: sizes, clamps and the crop rectangle.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

#include "TavlinMac/screenshots/shot_images.h"
#include "tests/screenshots/screenshot_rig.h"

namespace tavlin {
namespace {

using shot_images::PixelRect;

QSize jpegSize(const std::optional<std::string>& jpeg) {
    EXPECT_TRUE(jpeg);
    if (!jpeg) return {};
    EXPECT_EQ(jpeg->substr(0, 2), std::string("\xFF\xD8", 2));
    return shot_images::decodeBytes(*jpeg).size();
}

TEST(ShotImagesTest, PreviewsShrinkIntoTheBoxAndNeverGrow) {
    struct Case {
        int width, height;
        int64_t maxPixel;
        QSize expected;
    } cases[] = {
        {3000, 1000, 1440, {1440, 480}},  {1000, 3000, 1440, {960, 2880}},
        {800, 600, 1440, {800, 600}},     {1000, 1000, 100, {320, 320}},  // the box is at least 320
        {5000, 1000, 10000, {3840, 768}},                                 // and at most 3840
    };
    for (const Case& c : cases) {
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::string png = *shot_images::encodePNG(image);
        EXPECT_EQ(jpegSize(shot_images::scaledJPEG(image, c.maxPixel, 0.8)), c.expected)
            << c.width << "x" << c.height << " at " << c.maxPixel;
        // Decoded at the reduced size from the encoded bytes, to the same box.
        EXPECT_EQ(jpegSize(shot_images::jpegThumbnailOfBytes(png, c.width, c.height, c.maxPixel, 0.8)),
                  c.expected)
            << c.width << "x" << c.height << " at " << c.maxPixel;
    }
}

TEST(ShotImagesTest, QualityIsClampedSoAPreviewIsNeverWorthless) {
    EXPECT_EQ(shot_images::clampedQuality(0), 0.3);
    EXPECT_EQ(shot_images::clampedQuality(2), 1.0);
    EXPECT_EQ(shot_images::clampedQuality(std::nan("")), 0.3);
    EXPECT_EQ(shot_images::clampedQuality(0.8), 0.8);
}

TEST(ShotImagesTest, CropRectanglesStayInsideAndAreAtLeastEightPixels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::array<double, 4> rect;
        PixelRect expected;
    } cases[] = {
        {{0.5, 0.5, 0.0001, 0.0001}, {50, 50, 8, 8}}, {{0.99, 0.99, 1, 1}, {99, 99, 1, 1}},
        {{nan, 0, 2, 2}, {0, 0, 100, 100}},           {{0.25, 0.1, 0.5, 0.2}, {25, 10, 50, 20}},
        {{-3, inf, nan, -1}, {0, 0, 100, 8}},         {{1, 1, 0.5, 0.5}, {99, 99, 1, 1}},
        {{0.955, 0.5, 0.5, 0.5}, {96, 50, 4, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shot_images::pixelCropRect(100, 100, c.rect), c.expected)
            << c.rect[0] << "," << c.rect[1] << "," << c.rect[2] << "," << c.rect[3];
    }
    // An image without size still gives a rectangle of at least one pixel.
    EXPECT_EQ(shot_images::pixelCropRect(0, 0, {0, 0, 1, 1}), (PixelRect{0, 0, 1, 1}));
}

TEST(ShotImagesTest, PixelSizeComesFromTheHeaderAlone) {
    std::string png = pngOf(1920, 1080);
    EXPECT_EQ(shot_images::imagePixelSize(png), (PixelSize{1920, 1080}));
    // A header whose pixels are cut off still tells its size.
    EXPECT_EQ(shot_images::imagePixelSize(png.substr(0, 64)), (PixelSize{1920, 1080}));
    EXPECT_EQ(shot_images::imagePixelSize("definitely not an image, just some bytes"), std::nullopt);
    EXPECT_EQ(shot_images::imagePixelSize(""), std::nullopt);
}

}  // namespace
}  // namespace tavlin
