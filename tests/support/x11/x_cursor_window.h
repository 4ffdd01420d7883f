#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace tavlin {

// A window of its own connection over a rectangle of the root window, raised above the others, whose
// left and right halves show two cursors of one and the same 16×16 image (hot spot at the top left),
// named as given; only their names tell them apart.
class XCursorWindow {
  public:
    XCursorWindow(Rect rootArea, const std::string& leftName, const std::string& rightName);
    ~XCursorWindow();
    XCursorWindow(const XCursorWindow&) = delete;
    XCursorWindow& operator=(const XCursorWindow&) = delete;

    // Why the window could not be made ready, when it could not.
    const std::optional<std::string>& error() const { return error_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
