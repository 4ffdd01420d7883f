#pragma once

// Internal to the X11 backends: include only from their sources.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavlin::x11 {

// How slowly a client may read its key presses and still get every symbol a lent keycode was pressed
// with: it reads a press, or the keymap after a change, in `perPress` and `perRemap`, and has `settle`
// on top of that before a keycode it may not have read yet is given another symbol. A toolkit reads a
// press in well under a millisecond and fetches a keymap in a few; these allow for one that takes 5 ms
// a press on a busy machine.
struct ReaderPace {
    std::chrono::milliseconds perPress{10};
    std::chrono::milliseconds perRemap{20};
    std::chrono::milliseconds settle{1000};
};

// Types symbols that no key of the keymap has, by lending them keycodes that type nothing (and are
// at no virtual key's place): such a keycode is remapped to the symbol, at both shift levels, so it
// types that symbol whatever Shift does. X clients read a press with the keymap they hold when they
// read it, and fetch the server's one after any keymap change, so a keycode is given another symbol
// only once a client reading at the `pace` has long read every press made with it; until then the
// next symbol waits. The spare keycodes are taken in turn, the one free longest first. Every lent
// keycode goes back to its empty mapping once no symbol has been asked for during `idle` and every
// press made with them may have been read; whatever is still lent goes back when this is destroyed.
//
// Every call but the constructor and destructor is made with the connection's lock held.
class SpareKeys {
  public:
    using Clock = std::chrono::steady_clock;
    // Events read from the connection while it syncs, for whoever else listens on it.
    using EventSink = std::function<void(XEvent&)>;

    SpareKeys(Connection& connection, std::chrono::milliseconds idle, ReaderPace pace, EventSink events);
    ~SpareKeys();
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // A spare keycode that types `keysym` now: the one already lent to it, or another one remapped to
    // it, after waiting (with `lock`, the connection's, released) until one may be. Absent when the
    // keymap has no spare keycode.
    std::optional<unsigned> lend(unsigned long keysym, std::unique_lock<std::mutex>& lock);

    // Every key press this connection makes, so the pace of a reader is followed.
    void notePress(unsigned keyCode);

    // Whether the keycode has been lent here: its symbols are none of the keymap's own.
    bool isLent(unsigned keyCode) const { return everLent_.count(keyCode) != 0; }

    // A keycode of the keymap as the server has it now that types `keysym` without modifiers.
    std::optional<unsigned> keyCodeInKeymap(unsigned long keysym);

    // Gives every lent keycode back now.
    void restore();

    // Hands the events Xlib has queued for the connection to the event sink.
    void drainQueuedEvents();

  private:
    void findSpares();
    void waitForIdle();
    Clock::time_point releaseDue() const;

    Connection& connection_;
    std::chrono::milliseconds idle_;
    ReaderPace pace_;
    EventSink events_;
    // Under the connection's lock:
    std::vector<unsigned> spares_;  // found afresh for every burst, as the keymap may have changed
    bool sparesFound_ = false;
    bool toldNoSpares_ = false;
    size_t next_ = 0;
    std::map<unsigned, unsigned long> lent_;        // keycode -> the symbol it holds now
    std::map<unsigned, Clock::time_point> freeAt_;  // keycode -> when it may hold another symbol
    std::set<unsigned> everLent_;
    Clock::time_point readerDone_{};  // when a client reading at the pace has read everything sent
    Clock::time_point lastUse_{};
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread thread_;
};

// The keysym that types a Unicode code point: Latin-1 characters are their own keysyms, control
// characters that have keys are those keys, everything else is the Unicode keysym range. Absent for
// the other control characters and for surrogates.
std::optional<unsigned long> keysymForCodePoint(uint32_t codePoint);

}  // namespace tavlin::x11
