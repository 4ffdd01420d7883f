#include "TavlinMac/screenshots/shot_images.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tavlin::shot_images {

namespace {

QByteArray view(std::string_view bytes) {
    return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
}

std::optional<std::string> encode(const QImage& image, const char* format, int quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) return std::nullopt;
    return std::string(out.constData(), size_t(out.size()));
}

// Pictures travel as sRGB; an image tagged with another space is converted first.
QImage inSRGB(const QImage& image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return image;
    return image.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
}

// The shrink factor that fits width × height into the box of m.
double boxFactor(double width, double height, double m) {
    return std::min({m / width, 2 * m / height, 1.0});
}

std::optional<std::string> thumbnail(QImageReader& reader, int64_t width, int64_t height, int64_t maxPixel,
                                     double quality) {
    const double m = double(clampedMaxPixel(maxPixel));
    double target = m;
    if (width > 0 && height > 0) {
        target = std::max(
            1.0, std::round(double(std::max(width, height)) * boxFactor(double(width), double(height), m)));
    }
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        const double longer = std::max(size.width(), size.height());
        const double f = target / longer;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * f))),
                                   std::max(1, int(std::lround(size.height() * f)))));
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return encodeJPEG(image, quality);
}

}  // namespace

int64_t clampedMaxPixel(int64_t maxPixel) {
    return std::clamp<int64_t>(maxPixel, 320, 3840);
}

double clampedQuality(double quality) {
    if (std::isnan(quality)) return 0.3;
    return std::clamp(quality, 0.3, 1.0);
}

std::optional<ImageHeader> imageHeader(std::string_view data) {
    if (data.empty()) return std::nullopt;
    QByteArray bytes = view(data);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    return ImageHeader{PixelSize{size.width(), size.height()}, reader.format().toLower().toStdString()};
}

std::optional<PixelSize> imagePixelSize(std::string_view data) {
    const std::optional<ImageHeader> header = imageHeader(data);
    if (!header) return std::nullopt;
    return header->size;
}

std::optional<std::string> encodePNG(const QImage& image) {
    return encode(image, "png", -1);
}

std::optional<std::string> encodeJPEG(const QImage& image, double quality) {
    // JPEG has no alpha; transparent parts become black as they would on a display.
    const QImage opaque = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    return encode(inSRGB(opaque), "jpeg", int(std::lround(clampedQuality(quality) * 100)));
}

std::optional<std::string> scaledJPEG(const QImage& image, int64_t maxPixel, double quality) {
    const double m = double(clampedMaxPixel(maxPixel));
    const int w = image.width(), h = image.height();
    if (w >= 1 && h >= 1 && (w > m || h > 2 * m)) {
        const double s = boxFactor(w, h, m);
        const int nw = std::max(1, int(std::lround(w * s)));
        const int nh = std::max(1, int(std::lround(h * s)));
        const QImage smaller = image.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return encodeJPEG(smaller.isNull() ? image : smaller, quality);
    }
    return encodeJPEG(image, quality);
}

std::optional<std::string> jpegThumbnailOfBytes(std::string_view bytes, int64_t width, int64_t height,
                                                int64_t maxPixel, double quality) {
    QByteArray data = view(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return thumbnail(reader, width, height, maxPixel, quality);
}

std::optional<std::string> jpegThumbnailOfFile(const std::filesystem::path& file, int64_t width,
                                               int64_t height, int64_t maxPixel, double quality) {
    QImageReader reader(QString::fromStdString(file.string()));
    return thumbnail(reader, width, height, maxPixel, quality);
}

PixelRect pixelCropRect(int64_t width, int64_t height, std::array<double, 4> rect) {
    const int64_t W = std::max<int64_t>(width, 1), H = std::max<int64_t>(height, 1);
    auto position = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    auto extent = [](double v) { return std::isfinite(v) && v < 1 ? std::max(v, 0.001) : 1.0; };
    const double fx = position(rect[0]), fy = position(rect[1]);
    const double fw = extent(rect[2]), fh = extent(rect[3]);
    const int64_t px = std::clamp<int64_t>(std::llround(fx * double(W)), 0, W - 1);
    const int64_t py = std::clamp<int64_t>(std::llround(fy * double(H)), 0, H - 1);
    const int64_t pw = std::llround(fw * double(W));
    const int64_t ph = std::llround(fh * double(H));
    return {px, py, std::min(W - px, std::max<int64_t>(pw, 8)), std::min(H - py, std::max<int64_t>(ph, 8))};
}

QImage decodeBytes(std::string_view bytes) {
    QByteArray data = view(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage decodeFile(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    return reader.read();
}

QImage fromScreenImage(ScreenImage image) {
    if (image.width < 1 || image.height < 1 || image.bytesPerLine < size_t(image.width) * 4 ||
        image.byteCount() < image.bytesPerLine * size_t(image.height))
        return {};
    std::shared_ptr<uint8_t> pixels = std::move(image.shared);
    if (!pixels) {
        auto owned = std::make_shared<std::vector<uint8_t>>(std::move(image.pixels));
        pixels = std::shared_ptr<uint8_t>(owned, owned->data());
    }
    // The image holds the pixels' owner and lets it go in its cleanup: a lent buffer goes back then.
    auto* owner = new std::shared_ptr<uint8_t>(std::move(pixels));
    // Untagged, which the encoders take as sRGB, like the screen's pixels.
    return QImage(
        owner->get(), image.width, image.height, qsizetype(image.bytesPerLine), QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<uint8_t>*>(info); }, owner);
}

}  // namespace tavlin::shot_images
