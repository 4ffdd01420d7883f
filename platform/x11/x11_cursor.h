#pragma once

#include <memory>

#include "platform/cursor.h"

namespace tavlin {

// The current cursor through the XFixes extension: its image, hot spot, serial and the name that the
// client gave it (themes name their cursors "left_ptr", "xterm", "hand2"…). A cursor without a name
// comes back with an empty one. X does not tell the shapes of the standard cursors apart from the
// current one, so standardMetrics() is always absent.
class X11Cursor final : public Cursor {
  public:
    X11Cursor();
    ~X11Cursor() override;
    X11Cursor(const X11Cursor&) = delete;
    X11Cursor& operator=(const X11Cursor&) = delete;

    bool available() const override;
    std::optional<CursorMetrics> currentMetrics() override;
    std::optional<CursorImage> currentImage() override;
    std::optional<CursorMetrics> standardMetrics(StandardCursor cursor) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
