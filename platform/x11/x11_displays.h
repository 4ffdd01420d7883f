#pragma once

#include <memory>

#include "platform/displays.h"

namespace tavlin {

// The displays of an X screen: its XRandR monitors, the primary one as the main display. Global points
// start at the primary monitor's top left; the X root window's origin is usually elsewhere, so the
// other X11 backends convert through this one. The list is read on every call and whenever the server
// reports a change; the conversion uses the list as last read.
class X11Displays final : public Displays {
  public:
    X11Displays();
    ~X11Displays() override;
    X11Displays(const X11Displays&) = delete;
    X11Displays& operator=(const X11Displays&) = delete;

    bool available() const override;
    std::vector<DisplayInfo> activeDisplays() override;
    std::optional<DisplayInfo> mainDisplay() override;
    DisplayObserverID addChangeObserver(ChangeCallback callback) override;
    void removeChangeObserver(DisplayObserverID id) override;
    // Applied under a server grab; it must not outlive this object.
    std::unique_ptr<DisplayConfiguration> beginConfiguration() override;
    // The owner of the screen's _NET_WM_CM_S<n> selection, as the compositing-manager convention asks.
    bool compositing() override;

    // Root-window coordinates of a global point, and back.
    Point toRoot(Point global) const;
    Point fromRoot(Point root) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
