#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// The pointer as the X server reports it, in root coordinates.
struct XPointerState {
    int x = 0;
    int y = 0;
    unsigned mask = 0;

    // X buttons 1 (left), 2 (middle), 3 (right).
    bool held(unsigned button) const { return (mask & (1u << (7 + button))) != 0; }
    bool anyButtonHeld() const { return (mask & (0x1Fu << 8)) != 0; }
};

struct VirtualMonitor {
    std::string name;
    Rect rootBounds;
    bool primary = false;
};

// A test's own connection to the display of scripts/test-env.sh, for setting the scene and reading
// the server's state back.
class XTestDisplay {
  public:
    XTestDisplay();
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    // Why the display cannot be used, when it cannot.
    const std::optional<std::string>& error() const { return error_; }

    XPointerState pointer();
    // Polls the pointer until the condition holds or the guard runs out; returns the last state.
    XPointerState waitForPointer(const std::function<bool(const XPointerState&)>& condition,
                                 std::chrono::milliseconds guard = std::chrono::seconds(10));
    void warp(int x, int y);

    // Replaces every monitor a client set by these. The first one takes the screen's output, so that
    // the automatic monitor of that output goes away while they are set.
    void setMonitors(const std::vector<VirtualMonitor>& monitors);
    void clearMonitors();

    // Releases every button and key the server sees held, whoever pressed them.
    void releaseEverything();

    bool capsLocked();
    void setCapsLocked(bool locked);

    // The server's whole core keymap: every keycode's keysyms, row after row.
    std::vector<unsigned long> keymap();

    // Loads a keyboard layout with setxkbmap ("us", "de"...); false when setxkbmap failed.
    bool setKeyboardLayout(const std::string& layout, const std::string& variant = {});

    // Locks the keyboard's active group (0 the first layout of the keymap, 1 the second...).
    void lockGroup(unsigned group);

    // Makes a window of this connection own (or stop owning) the selection of that name.
    void ownSelection(const std::string& name, bool owned);

    // _NET_ACTIVE_WINDOW on the root window, as a window manager keeps it; 0 deletes it.
    void setActiveWindow(uint32_t window);
    // The window _NET_ACTIVE_WINDOW names; 0 when none.
    uint32_t activeWindow();

    // Replaces (with items) or deletes (without) a 32-bit property of the root window, as a window
    // manager would keep it; `type` is an atom name such as "CARDINAL" or "WINDOW".
    void setRootProperty(const std::string& name, const std::string& type,
                         const std::optional<std::vector<long>>& items);

    // Sends a client message about a window (0: the root window) to the window manager, as a pager
    // would: "_NET_ACTIVE_WINDOW" with {2} activates the window.
    void sendRootMessage(const std::string& messageType, const std::vector<long>& data, uint32_t window = 0);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
