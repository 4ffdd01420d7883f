#include "platform/memory_pasteboard.h"

namespace tavlin {

int64_t MemoryPasteboard::changeCount() {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::optional<std::vector<std::string>> MemoryPasteboard::types() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& representation : item_) out.push_back(representation.type);
    return out;
}

std::optional<std::string> MemoryPasteboard::data(std::string_view type) {
    std::lock_guard lock(mutex_);
    for (const auto& representation : item_) {
        if (representation.type == type) return representation.bytes;
    }
    return std::nullopt;
}

std::optional<int64_t> MemoryPasteboard::knownSize(std::string_view type) {
    std::lock_guard lock(mutex_);
    for (const auto& representation : item_) {
        if (representation.type == type) return int64_t(representation.bytes.size());
    }
    return std::nullopt;
}

PasteboardData MemoryPasteboard::read(std::string_view type, int64_t maxBytes) {
    std::lock_guard lock(mutex_);
    for (const auto& representation : item_) {
        if (representation.type != type) continue;
        const auto size = int64_t(representation.bytes.size());
        if (size > maxBytes) return PasteboardData::over(size);
        return PasteboardData::within(representation.bytes);
    }
    return PasteboardData::absent();
}

bool MemoryPasteboard::write(const PasteboardItem& item) {
    std::lock_guard lock(mutex_);
    item_ = item;
    owned_ = true;
    ++changeCount_;
    return true;
}

int64_t MemoryPasteboard::clear() {
    std::lock_guard lock(mutex_);
    item_.clear();
    owned_ = true;
    return ++changeCount_;
}

bool MemoryPasteboard::ownsContent() {
    std::lock_guard lock(mutex_);
    return owned_;
}

void MemoryPasteboard::setForeignContent(PasteboardItem item) {
    std::lock_guard lock(mutex_);
    item_ = std::move(item);
    owned_ = false;
    ++changeCount_;
}

PasteboardItem MemoryPasteboard::content() {
    std::lock_guard lock(mutex_);
    return item_;
}

}  // namespace tavlin
