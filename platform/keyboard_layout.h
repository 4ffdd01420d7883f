#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavlin {

// The keyboard layout the user has selected. Keys are named by the engine's virtual key codes (the
// mac layout numbering), which stand for key positions; the backend finds the physical key at that
// position and says what it types there. Queries are answered from the layout as it is now; call them
// from the main thread.
class KeyboardLayout {
  public:
    using ChangeCallback = std::function<void()>;

    virtual ~KeyboardLayout() = default;

    // Whether a layout can be read at all. When false every query answers as for no layout.
    virtual bool available() const = 0;

    // A stable name of the active layout (for example "us" or "de(nodeadkeys)"); empty when none.
    virtual std::string layoutID() = 0;

    // Whether text is currently composed by an input method rather than typed key by key.
    virtual bool isInputMethodActive() = 0;

    // The one character (a UTF-16 code unit) the key at `virtualKey` types at shift level 0
    // (`shifted` false) or 1; absent when the position has no key, types nothing, types more than one
    // unit or is a dead key.
    virtual std::optional<char16_t> character(uint16_t virtualKey, bool shifted) = 0;

    // Reports every change of the layout or of its key map, on any thread; replaces an earlier
    // callback, and an empty one stops the reports.
    virtual void setOnChange(ChangeCallback callback) = 0;
};

}  // namespace tavlin
