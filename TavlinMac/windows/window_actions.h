#pragma once

#include <memory>
#include <string>

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/windows/window_action_context.h"
#include "TavlinMac/windows/window_controller.h"
#include "TavlinMac/windows/window_grab.h"
#include "TavlinMac/windows/window_tiler.h"

namespace tavlin {

// What the phone is told about a window action or a grab start.
SystemActionOutcome actionOutcome(const ActionResult& result);
WindowGrabOutcome grabOutcome(const WindowGrabResult& result);

// The window half of the system actions: tiling, window control, close-all and the window grab.
// Panels, spaces and switching stay with the stand-in base.
class WindowActions final : public UnsupportedSystemInterface {
  public:
    explicit WindowActions(std::shared_ptr<WindowActionContext> context);

    // The engine whose lanes the actions run on; call once it exists, before any action.
    void attach(InjectionEngine* engine) { context_->engine.store(engine); }

    SystemActionOutcome windowTile(const std::string& mode) override;
    SystemActionOutcome windowControl(WindowControlAction action) override;
    SystemActionOutcome closeAllVisibleWindows() override;
    WindowGrabOutcome winBegin() override;
    SystemActionOutcome winDrag(double dx, double dy, double scale) override;
    SystemActionOutcome winResize(double dw, double dh) override;
    SystemActionOutcome winEnd() override;

    const std::shared_ptr<WindowGrab>& grab() const { return grab_; }
    WindowTiler& tiler() { return tiler_; }
    WindowController& controller() { return controller_; }

  private:
    std::shared_ptr<WindowActionContext> context_;
    WindowTiler tiler_;
    WindowController controller_;
    std::shared_ptr<WindowGrab> grab_;
};

}  // namespace tavlin
