#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TavlinMac/windows/action_result.h"
#include "TavlinMac/windows/window_action_context.h"
#include "TavlinMac/windows/window_geometry.h"
#include "base/guarded.h"

namespace tavlin {

// Moves and resizes the front window: fills the usable area, halves, a centred box, or toggles
// between filled and the size it had before.
class WindowTiler {
  public:
    static constexpr double applicationTimeout = 0.35;
    static constexpr double windowTimeout = 0.4;
    static constexpr double ownWindowTimeout = 1.5;

    explicit WindowTiler(std::shared_ptr<WindowActionContext> context) : context_(std::move(context)) {}

    // Any thread but the mouse lane: runs there and waits for the answer.
    ActionResult windowTile(const std::string& mode);
    // On the mouse lane: picks the process and the thread.
    ActionResult performWindowTile(const std::string& mode);
    // The tiling itself, on whatever thread may touch the process's windows.
    ActionResult windowTileOnMain(int32_t pid, const std::string& mode);

    // The remembered frames, for tests.
    PreZoomRectsLRU preZoomRects() const { return preZoom_.snapshot(); }

  private:
    ActionResult leaveFullScreen(AccessibilityElement window);

    std::shared_ptr<WindowActionContext> context_;
    Guarded<PreZoomRectsLRU> preZoom_;
};

}  // namespace tavlin
