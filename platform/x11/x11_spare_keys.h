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
#include <utility>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavlin::x11 {

// How slowly a client may read its key presses and still get every symbol a lent keycode was pressed
// with: it reads a press, or the keymap after a change, in `perPress` and `perRemap`, and has `settle`
// on top of that before a keycode it may not have read yet is given other symbols. A toolkit reads a
// press in well under a millisecond and fetches a keymap in a few; these allow for one that takes 5 ms
// a press on a busy machine.
struct ReaderPace {
    std::chrono::milliseconds perPress{10};
    std::chrono::milliseconds perRemap{20};
    std::chrono::milliseconds settle{1000};
};

// Where a lent symbol is: its keycode, and whether Shift is pressed with it.
struct SpareSlot {
    unsigned keyCode = 0;
    bool shifted = false;
    bool operator==(const SpareSlot&) const = default;
};

// Types symbols that no key of the keymap has, by lending them keycodes that type nothing (and are
// at no virtual key's place): such a keycode is remapped, in one change, to two symbols, one typed
// without Shift and one with it (or to one symbol at both levels). X clients read a press with the
// keymap they hold when they read it, and fetch the server's one after any keymap change, so a
// keycode is given other symbols only once a client reading at the `pace` has long read every press
// made with it; until then the next symbol waits. The spare keycodes are taken in turn, the one free
// longest first. A keycode is remapped only while the server still has it empty or holding what was
// lent here (checked with the server grabbed), so a real key is never touched; after the keymap was
// loaded anew, what was lent is checked again and the spare keycodes are found again. Every lent
// keycode goes back to its empty mapping once no symbol has been asked for during `idle`, nothing
// holds them, and every press made with them may have been read; whatever is still lent goes back at
// stop().
//
// Every call but the constructor, stop(), wake() and the destructor is made with the connection's
// lock held.
class SpareKeys {
  public:
    using Clock = std::chrono::steady_clock;
    // Events read from the connection while it syncs, for whoever else listens on it.
    using EventSink = std::function<void(XEvent&)>;
    // Asked while a lend waits: true ends the wait without a keycode.
    using StopCheck = std::function<bool()>;

    SpareKeys(Connection& connection, std::chrono::milliseconds idle, ReaderPace pace, EventSink events);
    ~SpareKeys();
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // Ends the idle thread and gives every lent keycode back; later lends find nothing. Called without
    // the connection's lock.
    void stop();
    // Wakes a lend that waits for a keycode, so it asks its stop check again. Any thread, no lock.
    void wake();

    // Where `keysym` is lent now; no request, no wait.
    std::optional<SpareSlot> lentSlot(unsigned long keysym) const;

    // Lends the symbols that are not lent yet, two to a keycode in the order given, on keycodes that
    // may take other symbols now and hold none of `keysyms`; never waits. Returns how many it lent.
    size_t lendFree(const std::vector<unsigned long>& keysyms);

    // A slot that types `keysym` now: the one it is lent to, or a keycode remapped to it (with
    // `partner`, when given, at the shifted level), after waiting (with `lock`, the connection's,
    // released) until one may be. Absent when the keymap has no spare keycode, or when `stop` ends
    // the wait.
    std::optional<SpareSlot> lend(unsigned long keysym, std::optional<unsigned long> partner,
                                  std::unique_lock<std::mutex>& lock, const StopCheck& stop = {});

    // Every key press this connection makes, so the pace of a reader is followed.
    void notePress(unsigned keyCode);

    // Whether the keycode has been lent here: its symbols are none of the keymap's own.
    bool isLent(unsigned keyCode) const { return everLent_.count(keyCode) != 0; }

    // A keycode of the keymap as the server has it now that types `keysym` without modifiers.
    std::optional<unsigned> keyCodeInKeymap(unsigned long keysym);

    // The server loaded another keymap: before the next use, what was lent is checked against it and
    // the spare keycodes are found again.
    void keymapReloaded() { keymapChanged_ = true; }
    // Does that check now when a reload was reported.
    void refresh();

    // While held, lent keycodes keep their symbols however long nothing is asked for.
    void hold(bool held);

    // Gives every lent keycode back now.
    void restore();

    // Hands the events Xlib has queued for the connection to the event sink.
    void drainQueuedEvents();

  private:
    using Pair = std::pair<unsigned long, unsigned long>;  // without Shift, with Shift

    void findSpares();
    bool remap(unsigned code, Pair symbols);
    void noteRemap(unsigned code, Pair symbols);
    Clock::time_point freeAt(unsigned code) const;
    bool holdsAny(unsigned code, const std::set<unsigned long>& keysyms) const;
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
    bool keymapChanged_ = false;
    bool held_ = false;
    size_t next_ = 0;
    std::map<unsigned, Pair> lent_;                 // keycode -> the symbols it holds now
    std::map<unsigned, Clock::time_point> freeAt_;  // keycode -> when it may hold others
    std::set<unsigned> everLent_;
    Clock::time_point readerDone_{};  // when a client reading at the pace has read everything sent
    Clock::time_point lastUse_{};
    bool stopping_ = false;
    bool stopped_ = false;
    std::condition_variable wake_;
    std::thread thread_;
};

// The keysym that types a Unicode code point: Latin-1 characters are their own keysyms, control
// characters that have keys are those keys, everything else is the Unicode keysym range. Absent for
// the other control characters and for surrogates.
std::optional<unsigned long> keysymForCodePoint(uint32_t codePoint);

}  // namespace tavlin::x11
