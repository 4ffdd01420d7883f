#pragma once

// Internal to the X11 backends: include only from their sources.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavlin::x11 {

// The keys of the keymap as the server has it, by the character they type: for each character a key
// of the keyboard's current group and the level modifiers (Shift, the third-level key, or both) that
// reach it, checked the way a client reading the press computes it, locked modifiers included. A
// character that only a dead key, another level or no key at all gives has none. Such keys never
// change under a client that is slow to read its presses, so text typed on them arrives whatever the
// client's pace.
//
// The keymap is read when first needed and again once the server reports a new keyboard or a keymap
// change outside the keycodes `isLent` names (XKB events selected on the connection and handed to
// `handle`); the table is made again for another group or other locked modifiers.
//
// Every call is made with the connection's lock held.
class KeymapKeys {
  public:
    using KeyPredicate = std::function<bool(unsigned keyCode)>;

    // `isLent`: keycodes remapped for the moment, whose symbols are no key of the keymap.
    KeymapKeys(Connection& connection, KeyPredicate isLent);
    ~KeymapKeys();
    KeymapKeys(const KeymapKeys&) = delete;
    KeymapKeys& operator=(const KeymapKeys&) = delete;

    struct Stroke {
        unsigned keyCode = 0;
        std::vector<unsigned> modifierKeys;  // pressed in order before the key, released in reverse after
    };

    // What of the keyboard's state decides which key types what.
    struct KeyboardState {
        unsigned lockedModifiers = 0;
        unsigned group = 0;
    };
    // The server's, now (a round trip); absent when XKB cannot be used.
    std::optional<KeyboardState> keyboardState();

    // The stroke that types `codePoint` in `state` (a line feed is typed as Return); absent when the
    // keymap has none or XKB cannot be used.
    std::optional<Stroke> find(uint32_t codePoint, KeyboardState state);

    // What an event told of the keymap.
    enum class Change {
        none,      // not one of the XKB events selected here
        lentKeys,  // a change of the lent keycodes only, or of nothing typing depends on
        reloaded,  // a new keyboard, or a change reaching the keymap's own keys
    };
    // Takes the XKB events selected here into account.
    Change handle(const XEvent& event);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin::x11
