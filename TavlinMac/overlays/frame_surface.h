#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TavlinMac/services/selection_frame_overlay.h"
#include "platform/geometry.h"
#include "platform/screen_capture.h"

namespace tavlin {

// What the selection frame draws on its canvas: the rectangle in canvas points from the top left, its
// size in device pixels for the badge, and the annotations.
struct FrameDrawing {
    std::optional<Rect> localRect;
    std::optional<PixelSize> pixelSize;
    std::vector<LiveOverlayAnnotation> annotations;
    double scale = 2.0;

    bool operator==(const FrameDrawing&) const = default;
};

// The frame's one click-through panel with its canvas. Main thread only.
class FrameWindow {
  public:
    virtual ~FrameWindow() = default;

    // Shown, mapped and viewable.
    virtual bool isVisible() const = 0;
    // Whether it shows on the current desktop; windows outside the window manager's care show on all.
    virtual bool isOnActiveSpace() const { return true; }
    // In global points.
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void draw(const FrameDrawing& drawing) = 0;
    virtual void clearAll() = 0;
    // Shows it above every other window; with `reorder` it is taken off screen first.
    virtual void bringToFront(bool reorder) = 0;
    virtual void orderOut() = 0;
    // Takes it off screen for good; the window is dropped afterwards.
    virtual void close() = 0;
};

// Makes frame windows. Main thread only.
class FrameSurface {
  public:
    virtual ~FrameSurface() = default;

    // False where no window can be shown (no display, an offscreen start).
    virtual bool canDraw() const = 0;
    virtual std::unique_ptr<FrameWindow> makeWindow() = 0;
    // The device pixel ratio of the screen showing that display; none when no screen matches.
    virtual std::optional<double> scaleOf(uint32_t displayID) = 0;
    // The main screen's device pixel ratio; none without screens.
    virtual std::optional<double> mainScale() = 0;
};

}  // namespace tavlin
