#pragma once

#include <memory>

#include "platform/pasteboard.h"

namespace tavlin {

// Counts the changes of the CLIPBOARD selection's owner that XFixes reports, on an X connection and a
// thread of its own, so that the count can be read while the GUI thread is busy. Every program's
// copy, ours included, sets the owner and so counts.
class X11ClipboardOwnerWatch final : public ClipboardChangeCounter {
  public:
    X11ClipboardOwnerWatch();
    ~X11ClipboardOwnerWatch() override;
    X11ClipboardOwnerWatch(const X11ClipboardOwnerWatch&) = delete;
    X11ClipboardOwnerWatch& operator=(const X11ClipboardOwnerWatch&) = delete;

    bool available() const override;
    int64_t countNow() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
