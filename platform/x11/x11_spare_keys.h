#pragma once

// Internal to the X11 backends: include only from their sources.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavlin::x11 {

// Types symbols that no key of the keymap has, by lending them keycodes that type nothing (and are
// at no virtual key's place): such a keycode is remapped to the symbol, at both shift levels, so it
// types that symbol whatever modifiers are held. A lent keycode keeps its symbol until no symbol has
// been asked for during `idle`, so a client that reads the keymap late still finds the symbol it was
// sent; then every lent keycode that still holds what was lent gets its empty mapping back, all at
// once. Whatever is still lent is given back when this is destroyed.
//
// Every call but the constructor and destructor is made with the connection's lock held.
class SpareKeys {
  public:
    SpareKeys(Connection& connection, std::chrono::milliseconds idle);
    ~SpareKeys();
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // A spare keycode that types `keysym` now: the one already lent to it, or another one remapped to
    // it. Absent when the keymap has no spare keycode.
    std::optional<unsigned> lend(unsigned long keysym);

    // A keycode of the keymap as the server has it now that types `keysym` without modifiers.
    std::optional<unsigned> keyCodeInKeymap(unsigned long keysym);

    // Gives every lent keycode back now.
    void restore();

  private:
    void findSpares();
    void waitForIdle();

    Connection& connection_;
    std::chrono::milliseconds idle_;
    // Under the connection's lock:
    std::vector<unsigned> spares_;  // found afresh for every burst, as the keymap may have changed
    bool sparesFound_ = false;
    bool toldNoSpares_ = false;
    size_t next_ = 0;
    std::map<unsigned, unsigned long> lent_;  // keycode -> the symbol it holds now
    std::set<unsigned> lentSinceSync_;        // remapped since the server last confirmed it had everything
    std::chrono::steady_clock::time_point lastUse_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread thread_;
};

// The keysym that types a Unicode code point: Latin-1 characters are their own keysyms, control
// characters that have keys are those keys, everything else is the Unicode keysym range. Absent for
// the other control characters and for surrogates.
std::optional<unsigned long> keysymForCodePoint(uint32_t codePoint);

}  // namespace tavlin::x11
