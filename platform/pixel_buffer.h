#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavlin::platform {

// '420v': 8-bit bi-planar 4:2:0 YCbCr, video range (NV12).
constexpr uint32_t pixelFormat420v =
    (uint32_t('4') << 24) | (uint32_t('2') << 16) | (uint32_t('0') << 8) | 'v';

// Video-range black, the colour of letterbox bars.
constexpr uint8_t blackLuma = 16;
constexpr uint8_t neutralChroma = 128;

// One NV12 picture: plane 0 luma, plane 1 interleaved Cb/Cr at half height. Rows are padded to
// `rowAlignment` bytes, as hardware-friendly buffers are, so code must honour bytesPerRow.
class PixelBuffer {
  public:
    static constexpr int rowAlignment = 256;
    // Beyond this a side no camera format exists.
    static constexpr int maximumSide = 16384;

    // Width and height are rounded up to even; zero, negative or larger than maximumSide make an
    // empty buffer.
    PixelBuffer(int width, int height);
    static bool usableSize(int width, int height) {
        return width > 0 && height > 0 && width <= maximumSide && height <= maximumSide;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixelFormat() const { return pixelFormat420v; }
    bool empty() const { return width_ == 0; }

    int planeCount() const { return 2; }
    int bytesPerRow(int plane) const { return plane == 0 ? lumaRow_ : chromaRow_; }
    int planeHeight(int plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
    uint8_t* plane(int plane) { return storage_.data() + (plane == 0 ? 0 : chromaOffset()); }
    const uint8_t* plane(int plane) const { return storage_.data() + (plane == 0 ? 0 : chromaOffset()); }

    // Every byte of a plane, row padding included.
    void fillPlane(int plane, uint8_t value);

  private:
    size_t chromaOffset() const { return size_t(lumaRow_) * size_t(height_); }

    int width_ = 0;
    int height_ = 0;
    int lumaRow_ = 0;
    int chromaRow_ = 0;
    std::vector<uint8_t> storage_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// Buffers of one size that return to the pool when their last reference goes, so a steady stream
// of frames allocates nothing after its first few.
class PixelBufferPool {
  public:
    // Nothing when the size is unusable. Buffers are made only when asked for.
    static std::shared_ptr<PixelBufferPool> make(int width, int height, size_t minimumBufferCount);
    // Tests see the size of every pool made from then on; an empty hook ends that.
    static void setMadeHookForTesting(std::function<void(int width, int height)> hook);

    int width() const { return width_; }
    int height() const { return height_; }
    // A buffer of the pool's size; its contents are whatever the last user left.
    PixelBufferRef makeBuffer();

  private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> free;
        size_t keep = 0;
    };
    PixelBufferPool(int width, int height, size_t keep);

    int width_;
    int height_;
    std::shared_ptr<Shelf> shelf_;
};

}  // namespace tavlin::platform
