#pragma once

#include <mutex>

#include "platform/pasteboard.h"

namespace tavlin {

// A clipboard private to the process: operations run on the caller's thread, under a lock of its own.
class MemoryPasteboard : public Pasteboard {
  public:
    bool runsOnCallerThread() const override { return true; }
    int64_t changeCount() override;
    int64_t changeCountNow() override { return changeCount(); }
    std::optional<std::vector<std::string>> types() override;
    std::optional<int64_t> knownSize(std::string_view type) override;
    PasteboardData read(std::string_view type, int64_t maxBytes) override;
    bool write(const PasteboardItem& item) override;
    int64_t clear() override;
    bool ownsContent() override;

    // Content put there by someone else, as another program would.
    void setForeignContent(PasteboardItem item);
    PasteboardItem content();
    // One representation whole, or the text, as they stand; for looking at what was written.
    using Pasteboard::data;
    std::optional<std::string> data(std::string_view type);
    std::optional<std::string> string() { return data(pasteboard_type::text); }

  private:
    std::mutex mutex_;
    PasteboardItem item_;
    int64_t changeCount_ = 0;
    bool owned_ = false;
};

}  // namespace tavlin
