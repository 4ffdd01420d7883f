#pragma once

#include <memory>
#include <optional>

#include "TavlinMac/injection/engine_types.h"
#include "TavlinMac/windows/action_result.h"
#include "TavlinMac/windows/window_action_context.h"

namespace tavlin {

// Closes, minimises or full-screens the front window, and closes every ordinary visible window.
class WindowController {
  public:
    static constexpr double ownWindowTimeout = 3.0;
    static constexpr double messagingTimeout = 0.35;
    static constexpr double closeAllTimeout = 0.25;
    static constexpr double closePressTimeout = 0.3;

    explicit WindowController(std::shared_ptr<WindowActionContext> context) : context_(std::move(context)) {}

    // Any thread but the accessibility lane: runs there and waits for the answer.
    ActionResult windowControl(WindowControlAction action);
    ActionResult closeAllVisibleWindows();

    // The front application's focused (else main) window, when it is a window, dialog or sheet.
    std::optional<AccessibilityElement> focusedWindowOfFrontApp();
    // This program's own window; none when it has no suitable one. Main thread.
    std::optional<ActionResult> windowControlAppKit(WindowControlAction action);
    // The shortcut path when the front window's own controls do not answer; only closing has one.
    ActionResult windowControlKeyFallback(WindowControlAction action);

  private:
    ActionResult windowControlOnLane(WindowControlAction action);
    ActionResult closeAllOnLane();

    std::shared_ptr<WindowActionContext> context_;
};

}  // namespace tavlin
