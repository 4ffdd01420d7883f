#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// What a managed test window says of itself before it is mapped.
struct ManagedWindowSpec {
    Rect area{100, 100, 320, 200};  // requested client area, root coordinates
    int32_t pid = 0;                // _NET_WM_PID; 0 leaves it unset
    std::string instance = "tavlin-test";
    std::string className = "TavlinTest";
    std::string title;                         // _NET_WM_NAME; empty leaves it unset
    std::string type;                          // "DIALOG", "DOCK"...; empty leaves the window untyped
    std::optional<Size> minSize, maxSize;      // WM_NORMAL_HINTS
    std::optional<std::array<long, 4>> strut;  // _NET_WM_STRUT: left, right, top, bottom
    bool honourDelete = true;                  // whether WM_DELETE_WINDOW destroys the window
    bool keepAbove = false;                    // _NET_WM_STATE_ABOVE
    uint32_t transientFor = 0;                 // WM_TRANSIENT_FOR; 0 leaves it unset
    // false sets _NET_WM_USER_TIME to 0: the window manager leaves the focus where it is when the window
    // maps, so no late focus of a window the test moves away follows the test's own activations.
    bool focusOnMap = true;
};

// A spec of the usual kind: a process's window with a title and, when given, a type.
inline ManagedWindowSpec managedWindowSpec(int32_t pid, Rect area, std::string title, std::string type = {}) {
    ManagedWindowSpec spec;
    spec.area = area;
    spec.pid = pid;
    spec.title = std::move(title);
    spec.type = std::move(type);
    return spec;
}

// The spec of a window the window manager leaves unfocused when it maps: for a window a test moves to
// another desktop at once, whose late focus could otherwise follow the test's own activations.
inline ManagedWindowSpec focusedOnlyWhenAsked(ManagedWindowSpec spec) {
    spec.focusOnMap = false;
    return spec;
}

// A top-level window of its own connection that a window manager manages (no override-redirect). The
// constructor returns once the window is mapped.
class XManagedWindow {
  public:
    explicit XManagedWindow(const ManagedWindowSpec& spec);
    ~XManagedWindow();
    XManagedWindow(const XManagedWindow&) = delete;
    XManagedWindow& operator=(const XManagedWindow&) = delete;

    const std::optional<std::string>& error() const { return error_; }
    uint32_t window() const;

    void setTitle(const std::string& title);
    // Asks the window manager to minimise the window (ICCCM iconic state).
    void minimize();
    // Asks the window manager to move the window to a desktop (0-based).
    void moveToDesktop(unsigned long desktop);
    // Replaces a property of the window with raw 32-bit items or bytes, whatever they mean.
    void setRawProperty(const std::string& name, const std::string& type, const std::vector<long>& items);
    void setRawProperty(const std::string& name, const std::string& type, const std::string& bytes);
    // Replaces a property with a list of atoms, made up as needed.
    void setAtoms(const std::string& name, const std::vector<std::string>& atoms);

    // The outer frame as the server has it: the client's geometry in root coordinates grown by
    // _NET_FRAME_EXTENTS (absent extents count as none).
    Rect serverFrame();

    // WM_DELETE_WINDOW requests received so far, and whether one has destroyed the window.
    int deleteRequests() const;
    bool destroyed() const;
    bool waitForDeleteRequests(int count, std::chrono::milliseconds guard = std::chrono::seconds(10));

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
