#pragma once

#include <memory>

#include "platform/window_system.h"

namespace tavlin {

class X11Displays;

// The windows of an X session as an EWMH window manager lists them (_NET_CLIENT_LIST_STACKING, front
// to back). A window's owner name is the name of the application its process runs, found as
// X11Workspace names it; its frame is the client's geometry grown by _NET_FRAME_EXTENTS; it is on
// screen when mapped, not hidden and on the current desktop (or on all of them). Layers:
//   desktop windows        -1, and they are the desktop elements
//   normal, dialog, untyped 0
//   utility, toolbar, menu, splash, and any window kept above    3
//   dock                   20
//   notification           23
//   tooltips and pop-up menus 101
// Root coordinates become global points through `displays` (unchanged without it).
class X11WindowSystem final : public WindowSystem {
  public:
    explicit X11WindowSystem(std::shared_ptr<X11Displays> displays = nullptr);
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    bool available() const override;
    std::vector<WindowInfo> windowList(bool onScreenOnly, bool excludeDesktopElements) override;
    std::optional<int> desktopCount() override;
    std::optional<int> currentDesktop() override;
    // Ask the window manager; it switches shortly after.
    bool switchToDesktop(int index) override;
    // Returns once the window manager shows the window's desktop, waiting at most a second.
    bool showDesktopOfWindow(uint64_t windowID) override;
    std::optional<bool> showingDesktop() override;
    bool setShowingDesktop(bool showing) override;
    // _NET_WORKAREA of the current desktop within the monitor; the whole monitor when the window
    // manager keeps no work area.
    std::optional<Rect> visibleFrame(const Rect& monitor) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
