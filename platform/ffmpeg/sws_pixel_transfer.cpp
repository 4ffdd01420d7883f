#include "platform/ffmpeg/sws_pixel_transfer.h"

#include <atomic>
#include <cstring>
#include <mutex>

extern "C" {
#include <libswscale/swscale.h>
}

namespace tavlin::platform {

namespace {

int evenDown(int value) {
    return value & ~1;
}

class SwsLetterboxSession final : public PixelTransferSession {
  public:
    ~SwsLetterboxSession() override {
        sws_freeContext(luma_);
        sws_freeContext(chroma_);
    }

    bool transfer(const PixelBuffer& from, PixelBuffer& to) override {
        if (invalid_.load(std::memory_order_acquire) || from.empty() || to.empty()) return false;
        const auto rect = letterboxRect(from.width(), from.height(), to.width(), to.height());
        if (rect.width <= 0 || rect.height <= 0) return false;
        std::lock_guard lock(mutex_);
        // The planes are scaled apart: luma as grey, the interleaved chroma pairs as two-channel
        // pixels at half size (this libswscale's NV12-to-NV12 path leaves chroma unwritten when the
        // sizes match and misplaces it at an offset). Contexts are rebuilt only when sizes change.
        luma_ = sws_getCachedContext(luma_, from.width(), from.height(), AV_PIX_FMT_GRAY8, rect.width,
                                     rect.height, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
        chroma_ =
            sws_getCachedContext(chroma_, from.width() / 2, from.height() / 2, AV_PIX_FMT_YA8, rect.width / 2,
                                 rect.height / 2, AV_PIX_FMT_YA8, SWS_AREA, nullptr, nullptr, nullptr);
        if (!luma_ || !chroma_) return false;
        fillLetterboxBars(to, rect);
        for (int plane = 0; plane < 2; ++plane) {
            const uint8_t* const source[4] = {from.plane(plane), nullptr, nullptr, nullptr};
            const int sourceStrides[4] = {from.bytesPerRow(plane), 0, 0, 0};
            const int top = plane == 0 ? rect.y : rect.y / 2;
            uint8_t* const target[4] = {
                to.plane(plane) + size_t(top) * size_t(to.bytesPerRow(plane)) + size_t(rect.x), nullptr,
                nullptr, nullptr};
            const int targetStrides[4] = {to.bytesPerRow(plane), 0, 0, 0};
            const int rows = plane == 0 ? rect.height : rect.height / 2;
            if (sws_scale(plane == 0 ? luma_ : chroma_, source, sourceStrides, 0, from.planeHeight(plane),
                          target, targetStrides) != rows)
                return false;
        }
        return true;
    }

    void invalidate() override { invalid_.store(true, std::memory_order_release); }

  private:
    std::atomic<bool> invalid_{false};
    std::mutex mutex_;
    SwsContext* luma_ = nullptr;
    SwsContext* chroma_ = nullptr;
};

}  // namespace

LetterboxRect letterboxRect(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    if (fromWidth <= 0 || fromHeight <= 0 || toWidth <= 0 || toHeight <= 0) return {};
    LetterboxRect rect;
    // Compare the aspect ratios in integers: the wider side decides which dimension fills.
    if (int64_t(fromWidth) * toHeight >= int64_t(toWidth) * fromHeight) {
        rect.width = evenDown(toWidth);
        rect.height = evenDown(int(int64_t(toWidth) * fromHeight / fromWidth));
    } else {
        rect.height = evenDown(toHeight);
        rect.width = evenDown(int(int64_t(toHeight) * fromWidth / fromHeight));
    }
    rect.x = evenDown((toWidth - rect.width) / 2);
    rect.y = evenDown((toHeight - rect.height) / 2);
    return rect;
}

void fillLetterboxBars(PixelBuffer& to, const LetterboxRect& picture) {
    for (int plane = 0; plane < 2; ++plane) {
        const int rows = to.planeHeight(plane);
        const int top = plane == 0 ? picture.y : picture.y / 2;
        const int bottom = top + (plane == 0 ? picture.height : picture.height / 2);
        const uint8_t value = plane == 0 ? blackLuma : neutralChroma;
        // Chroma rows hold interleaved pairs, so the byte offsets equal the luma ones.
        const size_t rowBytes = size_t(to.width());
        for (int row = 0; row < rows; ++row) {
            uint8_t* line = to.plane(plane) + size_t(row) * size_t(to.bytesPerRow(plane));
            if (row < top || row >= bottom) {
                std::memset(line, value, rowBytes);
                continue;
            }
            std::memset(line, value, size_t(picture.x));
            const size_t right = size_t(picture.x + picture.width);
            std::memset(line + right, value, rowBytes - right);
        }
    }
}

std::shared_ptr<PixelTransferSession> SwsPixelTransfer::makeLetterboxSession() {
    return std::make_shared<SwsLetterboxSession>();
}

}  // namespace tavlin::platform
