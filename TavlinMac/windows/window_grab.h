#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "TavlinMac/injection/display_geometry.h"
#include "TavlinMac/services/engine_hooks.h"
#include "TavlinMac/windows/action_result.h"
#include "TavlinMac/windows/window_action_context.h"
#include "TavlinMac/windows/window_geometry.h"
#include "base/guarded.h"

namespace tavlin {

// The grab session's pending work. Deltas only add here; one worker drains it.
struct ResizeCoalesceState {
    uint64_t sessionID = 0;
    std::optional<AccessibilityElement> elementBox;  // none: no session, deltas are ignored
    bool isSelf = false;
    Rect rect;  // the frame the worker believes the window has
    Rect visibleFrame;
    bool canMove = false;
    bool canResize = false;
    double pendingMoveDX = 0;
    double pendingMoveDY = 0;
    double moveRemX = 0;
    double moveRemY = 0;
    double pendingDW = 0;
    double pendingDH = 0;
    double pendingScale = 1.0;
    bool workerActive = false;
};

// Ends a session: a new id, no element, nothing pending.
void resetResizeCoalesceState(ResizeCoalesceState& state);

// One pass of the worker, taken out of the state.
struct ResizeBatch {
    uint64_t sessionID = 0;
    AccessibilityElement element;
    bool isSelf = false;
    Rect rect;
    Rect visibleFrame;  // empty: the caller fills it from the screens
    bool canMove = false;
    bool canResize = false;
    bool moveReady = false;
    bool sizeReady = false;
    bool scaleReady = false;
    double moveDX = 0;
    double moveDY = 0;
    double moveRemX = 0;
    double moveRemY = 0;
    double dw = 0;
    double dh = 0;
    double scale = 1.0;
};

// Takes what is ready; none (and the worker marked idle) when nothing is.
std::optional<ResizeBatch> takeResizeBatch(ResizeCoalesceState& state);

// The frame one batch asks for, and the sub-point remainders of its move.
struct ResizeStep {
    Rect target;
    Rect visible;
    Rect area;
    Point anchor;
    std::optional<Point> remainders;
};
ResizeStep planResizeStep(const ResizeBatch& batch, const ScreenGeometry& screens);

// The window a grab takes and what may be done with it.
struct ResolvedWindowGrab {
    WindowGrabResult result;
    std::optional<AccessibilityElement> element;
    Rect rect;
    bool isSelf = false;
    bool canMove = false;
    bool canResize = false;
};

// Takes hold of the front window and moves, resizes and scales it with the phone's deltas.
class WindowGrab final : public WindowMediaHandler {
  public:
    static constexpr double messagingTimeout = 0.35;
    static constexpr double ownWindowTimeout = 1.5;
    static constexpr double ownWriteTimeout = 0.35;

    explicit WindowGrab(std::shared_ptr<WindowActionContext> context) : context_(std::move(context)) {}

    // Any thread but the mouse lane: runs there and waits.
    WindowGrabResult winBegin();
    // Deltas; any thread, return at once.
    void winMoveBy(double dx, double dy) override;
    void winResizeBy(double dw, double dh) override;
    void winScaleBy(double factor) override;
    void winMoveAndScale(double dx, double dy, double factor) override;
    // Ends the grab; any thread, returns at once.
    void endWindowGrab() override;

    // Which window a grab of `pid` takes.
    ResolvedWindowGrab resolveWindowGrab(int32_t pid);

    ResizeCoalesceState coalesceState() const { return state_.snapshot(); }
    // The published frame of the grabbed window; read on the mouse lane.
    Rect winRect() const { return lane_.winRect; }

  private:
    // Fields of the grab; touched only on the mouse lane.
    struct LaneState {
        std::optional<AccessibilityElement> winEl;
        std::optional<AccessibilityElement> winAppEl;
        bool winSavedEnhancedUI = false;
        bool winSelf = false;
        Rect winRect;
        Rect winVisibleFrame;
        bool canMove = false;
        bool canResize = false;
    };

    WindowGrabResult beginOnLane();
    WindowGrabResult failBegin(const std::string& code);
    // Applies `change` under the lock; starts the worker when it changed something.
    template <class Change>
    void addDelta(Change change);
    void resizeCoalesceWorker();
    std::optional<Rect> writeStep(const ResizeBatch& batch, const ResizeStep& step);
    void resizeSessionRectUpdate(uint64_t session, const Rect& rect);

    std::shared_ptr<WindowActionContext> context_;
    Guarded<ResizeCoalesceState> state_;
    LaneState lane_;
};

}  // namespace tavlin
