#include "tests/support/fake_pasteboard.h"

#include <algorithm>

namespace tavlin {

void FakePasteboard::record(std::string operation) {
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(operation));
}

std::optional<std::string> FakePasteboard::data(std::string_view type) {
    record("READ " + std::string(type));
    return MemoryPasteboard::data(type);
}

bool FakePasteboard::write(const PasteboardItem& item) {
    std::string line = "WRITE";
    for (const auto& representation : item) line += " " + representation.type;
    record(line);
    std::function<void()> hook;
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        hook = onWrite_;
        refused = refuse_ &&
                  (refusedTypes_.empty() || std::ranges::any_of(item, [&](const auto& representation) {
                       return std::ranges::find(refusedTypes_, representation.type) != refusedTypes_.end();
                   }));
    }
    if (hook) hook();
    if (refused) return false;
    return MemoryPasteboard::write(item);
}

int64_t FakePasteboard::clear() {
    record("CLEAR");
    return MemoryPasteboard::clear();
}

void FakePasteboard::refuseWrites(bool refuse, std::vector<std::string> refusedTypes) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
    refusedTypes_ = std::move(refusedTypes);
}

void FakePasteboard::onWrite(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onWrite_ = std::move(hook);
}

std::vector<std::string> FakePasteboard::operations() {
    std::lock_guard lock(mutex_);
    return operations_;
}

std::vector<std::string> FakePasteboard::writes() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& operation : operations_) {
        if (operation.starts_with("WRITE")) out.push_back(operation);
    }
    return out;
}

}  // namespace tavlin
