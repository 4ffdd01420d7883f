#include "TavlinMac/catalogues/catalogue_images.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "base/file_io.h"
#include "base/owned_descriptor.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

// A cached thumbnail larger than this is not a thumbnail.
constexpr int64_t kMaxCachedThumbnailBytes = 16 << 20;

// A reader over the descriptor from its start; the descriptor stays open.
struct DescriptorReader {
    QFile file;
    QImageReader reader;
    bool open(int fd) {
        if (::lseek(fd, 0, SEEK_SET) != 0) return false;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
        reader.setDevice(&file);
        return true;
    }
};

QSize boundedSize(QSize size, int64_t maxPixel) {
    const int64_t longer = std::max(size.width(), size.height());
    if (longer <= maxPixel || longer <= 0) return size;
    const double scale = static_cast<double>(maxPixel) / static_cast<double>(longer);
    return QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(size.height() * scale))));
}

std::optional<std::string> encodeJPEG(const QImage& image, double quality) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(quality * 100)));
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QImage flattenedOnWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// The tEXt chunks of a PNG before its image data, key to value. Read here because Qt's image
// reader cuts keys at ":", and the thumbnail cache's keys have two.
std::map<std::string, std::string> pngTextChunks(const std::string& png) {
    std::map<std::string, std::string> text;
    if (!png.starts_with("\x89PNG\r\n\x1a\n")) return text;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = bigEndian32(png, at);
        if (length > png.size() - at - 12) break;
        const std::string type = png.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "tEXt") {
            const std::string body = png.substr(at + 8, length);
            const size_t zero = body.find('\0');
            if (zero != std::string::npos) text.emplace(body.substr(0, zero), body.substr(zero + 1));
        }
        at += 12 + length;
    }
    return text;
}

std::filesystem::path cacheHome() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return cache;
    return platform::homeDirectory() / ".cache";
}

}  // namespace

PixelSize imagePixelSize(int fd) {
    DescriptorReader source;
    if (!source.open(fd)) return {};
    const QSize size = source.reader.size();
    if (!size.isValid()) return {};
    PixelSize pixels{size.width(), size.height()};
    if (source.reader.transformation() & QImageIOHandler::TransformationRotate90) {
        std::swap(pixels.width, pixels.height);
    }
    return pixels;
}

std::optional<std::string> imageThumbnailJPEG(int fd, const ThumbnailRequest& request) {
    DescriptorReader source;
    if (!source.open(fd)) return std::nullopt;
    source.reader.setAutoTransform(true);
    // The header's size decides before anything is decoded: none, or too many pixels, and the
    // picture is not decoded at all.
    const QSize size = source.reader.size();
    if (!size.isValid() || size.isEmpty() ||
        int64_t(size.width()) * int64_t(size.height()) > kMaxThumbnailSourcePixels) {
        return std::nullopt;
    }
    // Decoded at the target size where the format allows it (JPEG); the others are decoded whole,
    // within the cap and Qt's own allocation limit, then scaled.
    source.reader.setScaledSize(boundedSize(size, request.maxPixel));
    QImage image = source.reader.read();
    if (image.isNull()) return std::nullopt;
    const QSize bounded = boundedSize(image.size(), request.maxPixel);
    if (bounded != image.size())
        image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return encodeJPEG(image, request.quality);
}

std::string thumbnailCacheURI(std::string_view canonicalPath) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : canonicalPath) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 15];
        }
    }
    return uri;
}

std::optional<std::string> cachedDocumentThumbnailJPEG(const std::string& canonicalPath,
                                                       int64_t modifiedSeconds,
                                                       const ThumbnailRequest& request) {
    const std::string uri = thumbnailCacheURI(canonicalPath);
    const std::string fileName = md5Hex(uri) + ".png";
    if (fileName.size() <= 4) return std::nullopt;
    for (const char* size : {"xx-large", "x-large", "large", "normal"}) {
        const std::filesystem::path path = cacheHome() / "thumbnails" / size / fileName;
        OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
            info.st_size > kMaxCachedThumbnailBytes) {
            continue;
        }
        const FileReadResult read = readWholeFile(fd.get(), size_t(kMaxCachedThumbnailBytes));
        if (!read) continue;
        const std::string& bytes = read.data;
        // A picture made for an older version of the file, or for another file, is not this one's.
        const auto text = pngTextChunks(bytes);
        const auto uriText = text.find("Thumb::URI");
        const auto timeText = text.find("Thumb::MTime");
        if (uriText == text.end() || uriText->second != uri || timeText == text.end() ||
            timeText->second != std::to_string(modifiedSeconds)) {
            continue;
        }
        QImage image =
            QImage::fromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "PNG");
        if (image.isNull()) continue;
        const QSize bounded = boundedSize(image.size(), request.maxPixel);
        if (bounded != image.size())
            image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return encodeJPEG(flattenedOnWhite(image), request.quality);
    }
    return std::nullopt;
}

}  // namespace tavlin
