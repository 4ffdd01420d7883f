#pragma once

// Pictures for the catalogue tests, made in-process with Qt.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavlin {

// Left half red, right half blue, with a little noise so that the encoded file is not tiny.
inline QImage twoColourImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(random() % 8);
            image.setPixel(x, y,
                           x < width / 2 ? qRgb(250 - noise, noise, noise) : qRgb(noise, noise, 250 - noise));
        }
    }
    return image;
}

inline std::string encoded(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A JPEG whose EXIF orientation tag says how to turn it upright (6: a quarter turn clockwise).
inline std::string jpegWithOrientation(const QImage& image, uint8_t orientation) {
    std::string jpeg = encoded(image, "jpeg");
    const std::string tiff = std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) +
                             std::string(1, static_cast<char>(orientation)) + std::string("\0\0", 2) +
                             std::string(4, '\0');
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const size_t length = payload.size() + 2;
    const std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                             static_cast<char>(length & 0xFF) + payload;
    jpeg.insert(2, app1);
    return jpeg;
}

// A PNG with tEXt chunks of the given keys, written as they stand (Qt's own writer cuts keys at
// ":", which the desktop's thumbnail cache uses).
inline std::string pngWithText(const QImage& image,
                               const std::vector<std::pair<std::string, std::string>>& text) {
    auto crc32 = [](const std::string& bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= static_cast<uint8_t>(c);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string png = encoded(image, "png");
    std::string chunks;
    for (const auto& [key, value] : text) {
        const std::string body = "tEXt" + key + std::string(1, '\0') + value;
        chunks += be32(static_cast<uint32_t>(body.size() - 4)) + body + be32(crc32(body));
    }
    png.insert(8 + 25, chunks);  // after the signature and the header chunk
    return png;
}

inline QImage decodedJPEG(const std::string& bytes) {
    return QImage::fromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "JPEG");
}

inline bool isReddish(QRgb c) {
    return qRed(c) > 180 && qBlue(c) < 80;
}
inline bool isBluish(QRgb c) {
    return qBlue(c) > 180 && qRed(c) < 80;
}

}  // namespace tavlin
