#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// One top-level window as the window server lists it.
struct WindowInfo {
    uint64_t windowID = 0;
    int32_t pid = 0;          // 0 when the window names no process
    std::string ownerName;    // the owning application's name; empty when unknown
    std::string title;        // empty when it has none
    double alpha = 1;         // 0 (invisible) to 1
    Rect frame;               // outer frame (decorations included) in global points
    bool onScreen = false;    // mapped, not hidden and on the current desktop
    int layer = 0;            // 0 for normal and dialog windows; positive above them
    bool isDesktopElement = false;  // the desktop itself and what lives on it

    bool operator==(const WindowInfo&) const = default;
};

// The windows of the desktop session and the desktops they live on. Any thread.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Whether a window manager answers at all. When false the lists are empty.
    virtual bool available() const = 0;

    // Front to back. `onScreenOnly` leaves out windows that are not on screen; `excludeDesktopElements`
    // leaves out the desktop elements.
    virtual std::vector<WindowInfo> windowList(bool onScreenOnly, bool excludeDesktopElements) = 0;

    // Desktops (workspaces): how many, which one is shown (0-based), and switching; absent or false
    // when the window manager does not say or refuses.
    virtual std::optional<int> desktopCount() = 0;
    virtual std::optional<int> currentDesktop() = 0;
    virtual bool switchToDesktop(int index) = 0;
    // Switches to the desktop the window is on when another one is shown; true when it asked to.
    virtual bool showDesktopOfWindow(uint64_t /*windowID*/) { return false; }

    // Whether the windows are put aside to show the desktop, and asking for it.
    virtual std::optional<bool> showingDesktop() = 0;
    virtual bool setShowingDesktop(bool showing) = 0;

    // The part of `monitor` (global points) that windows may use: without panels and docks.
    virtual std::optional<Rect> visibleFrame(const Rect& monitor) = 0;
};

}  // namespace tavlin
