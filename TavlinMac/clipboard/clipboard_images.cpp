// The image helpers of the clipboard service, on QImageReader: sizes and orientation come from the
// header, so the limits are checked before anything is decoded.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <limits>

#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"

namespace tavlin {

namespace {

// A reader over the caller's bytes, which must outlive it.
class ByteReader {
  public:
    explicit ByteReader(std::string_view bytes)
        : data_(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))), buffer_(&data_) {
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
        reader_.setAutoTransform(false);
    }
    QImageReader& operator*() { return reader_; }
    QImageReader* operator->() { return &reader_; }

  private:
    QByteArray data_;
    QBuffer buffer_;
    QImageReader reader_;
};

std::optional<int64_t> pixelCountOf(QImageReader& reader) {
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1) return std::nullopt;
    int64_t product = 0;
    if (__builtin_mul_overflow(int64_t(size.width()), int64_t(size.height()), &product))
        return std::numeric_limits<int64_t>::max();
    return product;
}

// Qt's allocation limit is the process's, shared with the catalogues' thumbnails, and stays as Qt
// sets it. The clipboard's own limit is in pixels; a picture within it whose decoded form would
// still pass Qt's limit (64,000,000 pixels fit in 4 bytes each, not in 8) is refused here, from the
// header, rather than half-decoded.
bool decodesUnderQtLimit(QImageReader& reader) {
    const int limitMegabytes = QImageReader::allocationLimit();
    const QSize size = reader.size();
    if (limitMegabytes <= 0 || !size.isValid()) return true;
    const QImage::Format format = reader.imageFormat();
    const int64_t bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const int64_t bytes = int64_t(size.width()) * int64_t(size.height()) * std::max<int64_t>(bits, 8) / 8;
    return bytes <= int64_t(limitMegabytes) * 1024 * 1024;
}

bool pixelsWithin(const QImage& image, int64_t limit) {
    int64_t product = 0;
    if (__builtin_mul_overflow(int64_t(image.width()), int64_t(image.height()), &product)) return false;
    return product > 0 && product <= limit;
}

std::optional<std::string> encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return std::nullopt;
    return std::string(out.constData(), size_t(out.size()));
}

bool rotatedOrMirrored(QImageReader& reader) {
    return reader.transformation() != QImageIOHandler::TransformationNone;
}

}  // namespace

std::optional<int64_t> PasteboardClipboardService::pixelCount(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    ByteReader reader(bytes);
    if (!reader->canRead()) return std::nullopt;
    return pixelCountOf(*reader);
}

std::optional<std::string> PasteboardClipboardService::uprightPNGData(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    ByteReader reader(bytes);
    if (!reader->canRead()) return std::nullopt;
    if (const auto pixels = pixelCountOf(*reader); pixels && *pixels > maxImagePixels) return std::nullopt;
    if (!decodesUnderQtLimit(*reader)) return std::nullopt;
    // A rotated or mirrored source is redrawn upright at its full size.
    reader->setAutoTransform(rotatedOrMirrored(*reader));
    const QImage image = reader->read();
    if (image.isNull() || !pixelsWithin(image, maxImagePixels)) return std::nullopt;
    return encoded(image, "png");
}

bool PasteboardClipboardService::isAnimatedGIF(std::string_view bytes, std::string_view extension) {
    if (bytes.size() < 14) return false;
    const bool signature = bytes.starts_with("GIF89a") || bytes.starts_with("GIF87a");
    if (extension != "gif" && !signature) return false;
    ByteReader reader(bytes);
    if (!reader->canRead()) return false;
    return reader->imageCount() > 1;
}

bool PasteboardClipboardService::exceedsPixelLimit(std::string_view bytes) {
    const auto pixels = pixelCount(bytes);
    return pixels && *pixels > maxImagePixels;
}

bool PasteboardClipboardService::isUprightPNG(std::string_view bytes) {
    if (bytes.empty()) return false;
    ByteReader reader(bytes);
    if (!reader->canRead() || reader->format() != "png") return false;
    return !rotatedOrMirrored(*reader);
}

std::optional<std::string> PasteboardClipboardService::tiffData(std::string_view bytes) {
    if (bytes.empty() || int64_t(bytes.size()) > tiffCompanionMaxBytes) return std::nullopt;
    ByteReader reader(bytes);
    if (!reader->canRead()) return std::nullopt;
    const auto pixels = pixelCountOf(*reader);
    if (!pixels || *pixels > tiffCompanionMaxPixels || !decodesUnderQtLimit(*reader)) return std::nullopt;
    const QImage image = reader->read();
    if (image.isNull() || !pixelsWithin(image, tiffCompanionMaxPixels)) return std::nullopt;
    return encoded(image, "tiff");
}

}  // namespace tavlin
