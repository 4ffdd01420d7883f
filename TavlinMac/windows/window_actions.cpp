#include "TavlinMac/windows/window_actions.h"

#include <cmath>

#include "TavlinMac/probes/injection_engine.h"

namespace tavlin {

SystemActionOutcome actionOutcome(const ActionResult& result) {
    return {result.ok, result.did, result.error};
}

WindowGrabOutcome grabOutcome(const WindowGrabResult& r) {
    WindowGrabOutcome out;
    out.ok = r.ok;
    out.movable = r.movable;
    out.resizable = r.resizable;
    out.width = r.width;
    out.height = r.height;
    out.errorCode = r.errorCode;
    out.screenWidth = r.screenWidth;
    out.screenHeight = r.screenHeight;
    out.indicatesFullscreen = r.indicatesFullscreen();
    return out;
}

WindowActions::WindowActions(std::shared_ptr<WindowActionContext> context)
    : context_(std::move(context)),
      tiler_(context_),
      controller_(context_),
      grab_(std::make_shared<WindowGrab>(context_)) {}

SystemActionOutcome WindowActions::windowTile(const std::string& mode) {
    return actionOutcome(tiler_.windowTile(mode));
}

SystemActionOutcome WindowActions::windowControl(WindowControlAction action) {
    return actionOutcome(controller_.windowControl(action));
}

SystemActionOutcome WindowActions::closeAllVisibleWindows() {
    return actionOutcome(controller_.closeAllVisibleWindows());
}

WindowGrabOutcome WindowActions::winBegin() {
    return grabOutcome(grab_->winBegin());
}

SystemActionOutcome WindowActions::winDrag(double dx, double dy, double scale) {
    // The packet's split lives with the engine, so both paths treat a packet alike.
    if (InjectionEngine* engine = context_->engine.load()) engine->winDrag(dx, dy, scale);
    return {true, std::nullopt, std::nullopt};
}

SystemActionOutcome WindowActions::winResize(double dw, double dh) {
    if (std::isfinite(dw) && std::isfinite(dh)) grab_->winResizeBy(dw, dh);
    return {true, std::nullopt, std::nullopt};
}

SystemActionOutcome WindowActions::winEnd() {
    grab_->endWindowGrab();
    return {true, std::nullopt, std::nullopt};
}

}  // namespace tavlin
