#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_capture.h"

namespace tavlin::shot_images {

// A crop in pixels, origin top left.
struct PixelRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

// The preview box's size is clamped to 320...3840 (it is that wide and twice as high); quality to 0.3...1.
int64_t clampedMaxPixel(int64_t maxPixel);
double clampedQuality(double quality);

// What an image's header tells without decoding it: the pixel size and the format as image readers
// name it, lower-cased ("png", "jpeg", "tiff", "gif", "webp", "bmp"...).
struct ImageHeader {
    PixelSize size;
    std::string format;
};
// None for bytes that are no image.
std::optional<ImageHeader> imageHeader(std::string_view data);
std::optional<PixelSize> imagePixelSize(std::string_view data);

std::optional<std::string> encodePNG(const QImage& image);
std::optional<std::string> encodeJPEG(const QImage& image, double quality);

// The image shrunk (never enlarged) into the preview box of maxPixel, as JPEG.
std::optional<std::string> scaledJPEG(const QImage& image, int64_t maxPixel, double quality);

// The same box, decoding the encoded image (bytes or a file) straight at the reduced size; width and
// height are the image's as recorded.
std::optional<std::string> jpegThumbnailOfBytes(std::string_view bytes, int64_t width, int64_t height,
                                                int64_t maxPixel, double quality);
std::optional<std::string> jpegThumbnailOfFile(const std::filesystem::path& file, int64_t width,
                                               int64_t height, int64_t maxPixel, double quality);

// A crop of fractions (x, y, width, height) of an image, in whole pixels: at least 8 × 8 unless the
// image's edge comes first, never outside the image; non-finite positions count as 0 and non-finite
// or whole sizes as the rest of the image.
PixelRect pixelCropRect(int64_t width, int64_t height, std::array<double, 4> rect);

// The decoded image (the first of the data or file); null when there is none.
QImage decodeBytes(std::string_view bytes);
QImage decodeFile(const std::filesystem::path& file);

// A screen picture as an image that shares its pixels.
QImage fromScreenImage(ScreenImage image);

}  // namespace tavlin::shot_images
