#include "tests/support/fake_pasteboard.h"

#include <algorithm>

namespace tavlin {

void FakePasteboard::record(std::string operation) {
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(operation));
}

std::optional<std::vector<std::string>> FakePasteboard::types() {
    {
        std::lock_guard lock(mutex_);
        if (unanswered_) return std::nullopt;
        if (offered_) return std::vector<std::string>{offered_->first};
    }
    return MemoryPasteboard::types();
}

std::optional<int64_t> FakePasteboard::knownSize(std::string_view type) {
    {
        std::lock_guard lock(mutex_);
        if (offered_) return std::nullopt;
    }
    return MemoryPasteboard::knownSize(type);
}

PasteboardData FakePasteboard::read(std::string_view type, int64_t maxBytes) {
    record("READ " + std::string(type));
    PasteboardData found;
    {
        std::lock_guard lock(mutex_);
        if (unanswered_) return PasteboardData::failure();
        if (offered_) {
            if (offered_->first != type) return PasteboardData::absent();
            // The size comes first, as an owner announces it before sending.
            if (offered_->second > maxBytes) return PasteboardData::over(offered_->second);
            found = PasteboardData::within(std::string(size_t(offered_->second), 'x'));
        }
    }
    if (found.status == PasteboardData::Status::absent) found = MemoryPasteboard::read(type, maxBytes);
    std::lock_guard lock(mutex_);
    handedOut_ += int64_t(found.bytes.size());
    return found;
}

void FakePasteboard::setForeignContent(PasteboardItem item) {
    {
        std::lock_guard lock(mutex_);
        offered_.reset();
    }
    MemoryPasteboard::setForeignContent(std::move(item));
}

void FakePasteboard::setOfferedByAnotherProgram(std::string type, int64_t size) {
    setForeignContent({});
    std::lock_guard lock(mutex_);
    offered_ = {std::move(type), size};
}

void FakePasteboard::setUnanswered(bool unanswered) {
    std::lock_guard lock(mutex_);
    unanswered_ = unanswered;
}

int64_t FakePasteboard::bytesHandedOut() {
    std::lock_guard lock(mutex_);
    return handedOut_;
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
    {
        std::lock_guard lock(mutex_);
        offered_.reset();
    }
    return MemoryPasteboard::write(item);
}

int64_t FakePasteboard::clear() {
    record("CLEAR");
    {
        std::lock_guard lock(mutex_);
        offered_.reset();
    }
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
