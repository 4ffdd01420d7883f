#pragma once

#include <memory>

#include "platform/keyboard_layout.h"

namespace tavlin {

// The X server's current keymap, read through xkbcommon on a connection of its own. Virtual key codes
// are found by position (the evdev key at the same place); each key's character is the one its
// active group types with no modifier or with Shift alone. A thread of its own follows the server's
// keyboard events and rebuilds the answers when the keymap, the active group or the layout names
// change; a change is reported only when an answer changed, so keycodes that nothing types from
// being remapped for a moment (as the event poster does for text) report nothing.
//
// Change reports come on the layout's own thread. Once setOnChange returns, the callback it replaced
// is neither running nor called again, so its owner may go; a callback must therefore not wait for a
// thread that is setting the callback.
//
// An input method counts as active when XMODIFIERS names one ("@im=NAME") and a server of that name
// holds its selection ("@server=NAME") on the display: both ibus and fcitx do, and an exported
// variable whose server is gone does not count.
class X11KeyboardLayout final : public KeyboardLayout {
  public:
    X11KeyboardLayout();
    ~X11KeyboardLayout() override;
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    bool available() const override;
    std::string layoutID() override;
    bool isInputMethodActive() override;
    std::optional<char16_t> character(uint16_t virtualKey, bool shifted) override;
    void setOnChange(ChangeCallback callback) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
