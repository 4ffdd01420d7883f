#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/pasteboard.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

// Another program on the X clipboard (a Qt process on xcb). While the test's own process owns the
// clipboard it must keep serving it, so every wait here calls `serve` (one turn of the test's event
// loop) until the helper has done its part.
class ClipboardHelperProcess {
  public:
    using Serve = std::function<void()>;

    // Owns the clipboard with these representations until the object goes.
    ClipboardHelperProcess(const PasteboardItem& item, const Serve& serve);
    ~ClipboardHelperProcess();
    ClipboardHelperProcess(const ClipboardHelperProcess&) = delete;
    ClipboardHelperProcess& operator=(const ClipboardHelperProcess&) = delete;

    const std::optional<std::string>& error() const { return error_; }

    // What the clipboard holds, as the helper reads it ("text/plain" decoded as text); absent when the
    // helper failed.
    static std::optional<PasteboardItem> read(const Serve& serve);

  private:
    TempDir dir_{"tavlin-clipboard-helper"};
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<std::string> error_;
};

}  // namespace tavlin
