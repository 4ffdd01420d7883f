#pragma once

#include <memory>

#include "platform/pasteboard.h"

namespace tavlin {

// The clipboard through QClipboard. Create it on the GUI thread after the application object; every
// operation but changeCountNow() runs there. Under Qt's xcb platform the content is shared with other
// programs while this process lives; other platforms (offscreen) keep it inside the process.
// The change count comes from the counter when it is available, else from Qt's change signals.
// Under xcb with a selection reader the reads go through the reader, on any thread, bounded by
// their limit (Qt would fetch a representation whole, on the GUI thread). Our own content is read
// from memory, since the reader would wait for this very thread to serve it: on the GUI thread from
// Qt's copy, elsewhere from what the last write kept, while the change count is still the one that
// write produced.
class QtPasteboard final : public Pasteboard {
  public:
    explicit QtPasteboard(std::shared_ptr<ClipboardChangeCounter> counter,
                          std::shared_ptr<ClipboardSelectionReader> reader = nullptr);
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    bool runsOnCallerThread() const override { return false; }
    bool readsOnCallerThread() const override;
    int64_t changeCount() override;
    int64_t changeCountNow() override;
    std::optional<std::vector<std::string>> types() override;
    std::optional<int64_t> knownSize(std::string_view type) override;
    PasteboardData read(std::string_view type, int64_t maxBytes) override;
    bool write(const PasteboardItem& item) override;
    int64_t clear() override;
    bool ownsContent() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
