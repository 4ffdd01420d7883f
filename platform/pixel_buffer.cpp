#include "platform/pixel_buffer.h"

#include <algorithm>
#include <cstring>

namespace tavlin::platform {

namespace {

int evenUp(int value) {
    return value + (value & 1);
}

int alignedRow(int width) {
    return (width + PixelBuffer::rowAlignment - 1) / PixelBuffer::rowAlignment * PixelBuffer::rowAlignment;
}

}  // namespace

PixelBuffer::PixelBuffer(int width, int height) {
    if (!usableSize(width, height)) return;
    width_ = evenUp(width);
    height_ = evenUp(height);
    lumaRow_ = alignedRow(width_);
    chromaRow_ = lumaRow_;
    storage_.resize(size_t(lumaRow_) * size_t(height_) + size_t(chromaRow_) * size_t(height_ / 2));
}

void PixelBuffer::fillPlane(int index, uint8_t value) {
    if (empty()) return;
    std::memset(plane(index), value, size_t(bytesPerRow(index)) * size_t(planeHeight(index)));
}

PixelBufferPool::PixelBufferPool(int width, int height, size_t keep)
    : width_(width), height_(height), shelf_(std::make_shared<Shelf>()) {
    shelf_->keep = keep;
}

namespace {

std::mutex& madeHookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(int, int)>& madeHook() {
    static std::function<void(int, int)> hook;
    return hook;
}

}  // namespace

void PixelBufferPool::setMadeHookForTesting(std::function<void(int, int)> hook) {
    std::lock_guard lock(madeHookMutex());
    madeHook() = std::move(hook);
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(int width, int height, size_t minimumBufferCount) {
    // Decided by arithmetic: a buffer is a picture's worth of memory, made only when asked for.
    if (!PixelBuffer::usableSize(width, height)) return nullptr;
    std::function<void(int, int)> hook;
    {
        std::lock_guard lock(madeHookMutex());
        hook = madeHook();
    }
    if (hook) hook(width, height);
    return std::shared_ptr<PixelBufferPool>(
        new PixelBufferPool(width, height, std::max<size_t>(1, minimumBufferCount)));
}

PixelBufferRef PixelBufferPool::makeBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(shelf_->mutex);
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique<PixelBuffer>(width_, height_);
    std::weak_ptr<Shelf> home = shelf_;
    return PixelBufferRef(buffer.release(), [home](PixelBuffer* returned) {
        std::unique_ptr<PixelBuffer> owned(returned);
        if (auto shelf = home.lock()) {
            std::lock_guard lock(shelf->mutex);
            if (shelf->free.size() < shelf->keep) shelf->free.push_back(std::move(owned));
        }
    });
}

}  // namespace tavlin::platform
