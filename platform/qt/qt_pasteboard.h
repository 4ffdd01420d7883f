#pragma once

#include <memory>

#include "platform/pasteboard.h"

namespace tavlin {

// The clipboard through QClipboard. Create it on the GUI thread after the application object; every
// operation but changeCountNow() runs there. Under Qt's xcb platform the content is shared with other
// programs while this process lives; other platforms (offscreen) keep it inside the process.
// The change count comes from the counter when it is available, else from Qt's change signals.
class QtPasteboard final : public Pasteboard {
  public:
    explicit QtPasteboard(std::shared_ptr<ClipboardChangeCounter> counter);
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    bool runsOnCallerThread() const override { return false; }
    int64_t changeCount() override;
    int64_t changeCountNow() override;
    std::vector<std::string> types() override;
    std::optional<std::string> data(std::string_view type) override;
    bool write(const PasteboardItem& item) override;
    int64_t clear() override;
    bool ownsContent() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
