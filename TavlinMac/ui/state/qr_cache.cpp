#include "TavlinMac/ui/state/qr_cache.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace tavlin {

namespace {

constexpr int borderModules = 1;
// The most bytes a code holds (version 40 at the lowest correction); longer texts are refused
// before the encoder sees them.
constexpr size_t maxPayloadBytes = 2953;

}  // namespace

QRCache& QRCache::shared() {
    static QRCache* cache = new QRCache();
    return *cache;
}

int QRCache::scaleFactor(int codeSide, int pixelSize) {
    if (codeSide <= 0) return 1;
    return std::max(1, pixelSize / codeSide);
}

QImage QRCache::image(const std::string& payload, int pixelSize) {
    if (payload.empty() || pixelSize <= 0) return {};
    if (cachedPayload_ && *cachedPayload_ == payload && cachedPixelSize_ == pixelSize && !cachedImage_.isNull())
        return cachedImage_;

    if (payload.size() > maxPayloadBytes) return {};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(payload.size()),
                          reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return {};

    const int modules = code->width + 2 * borderModules;
    const int factor = scaleFactor(modules, pixelSize);
    const int side = modules * factor;
    QImage out(side, side, QImage::Format_RGB32);
    if (out.isNull()) return {};
    out.fill(Qt::white);
    const QRgb ink = qRgb(0, 0, 0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) continue;
            const int left = (x + borderModules) * factor;
            const int top = (y + borderModules) * factor;
            for (int row = top; row < top + factor; ++row) {
                auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
                std::fill(line + left, line + left + factor, ink);
            }
        }
    }
    cachedPayload_ = payload;
    cachedPixelSize_ = pixelSize;
    cachedImage_ = out;
    return cachedImage_;
}

}  // namespace tavlin
