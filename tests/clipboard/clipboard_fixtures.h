#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavlin::clipboard_fixtures {

inline std::string encodedImage(
    const QImage& image, const char* format,
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    writer.write(image);
    return std::string(out.constData(), size_t(out.size()));
}

// A picture whose left half is red and right half blue, so that rotations show.
inline QImage twoToneImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    }
    return image;
}

inline std::string png(int width, int height) {
    return encodedImage(twoToneImage(width, height), "png");
}

inline std::string tiff(
    int width, int height,
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    return encodedImage(twoToneImage(width, height), "tiff", transformation);
}

// Two 1 × 1 frames.
inline std::string twoFrameGIF() {
    static const unsigned char bytes[] = {
        'G',  'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,              // header, a two-colour table
        0,    0,    0,   255, 255, 255,                                      // the table
        0x21, 0xF9, 4,   0,   10,  0,   0, 0,                                // frame delay
        0x2C, 0,    0,   0,   0,   1,   0, 1, 0, 0, 2,    2, 0x44, 0x01, 0,  // first frame
        0x21, 0xF9, 4,   0,   10,  0,   0, 0,                                //
        0x2C, 0,    0,   0,   0,   1,   0, 1, 0, 0, 2,    2, 0x44, 0x01, 0,  // second frame
        0x3B};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline uint32_t crc32(std::string_view bytes) {
    // By table: a padded image's chunk runs to tens of megabytes.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : bytes) crc = table[(crc ^ c) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

inline void appendChunk(std::string& out, std::string_view type, const std::string& data) {
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
    };
    be32(uint32_t(data.size()));
    const std::string body = std::string(type) + data;
    out += body;
    be32(crc32(body));
}

// A PNG that says it is this large without carrying the pixels: enough for anything that only reads
// the header.
inline std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(char((v >> shift) & 0xFF));
    }
    header += std::string("\x08\x06\x00\x00\x00", 5);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", std::string(32, '\x01'));
    appendChunk(out, "IEND", "");
    return out;
}

// A small upright PNG grown to `totalBytes` by a private chunk that decoders pass over: an image as
// large as a photo's without the time to encode one.
inline std::string paddedPNG(size_t totalBytes) {
    const std::string small = png(16, 16);
    const size_t iend = small.size() - 12;
    std::string out = small.substr(0, iend);
    const size_t padding = totalBytes > small.size() + 12 ? totalBytes - small.size() - 12 : 0;
    appendChunk(out, "paDd", std::string(padding, '\0'));
    out += small.substr(iend);
    return out;
}

inline std::optional<QSize> imageSize(const std::string& bytes) {
    const QImage image = QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())));
    if (image.isNull()) return std::nullopt;
    return image.size();
}

inline QRgb pixelAt(const std::string& bytes, int x, int y) {
    return QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size()))).pixel(x, y);
}

}  // namespace tavlin::clipboard_fixtures
