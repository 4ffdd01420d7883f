#include "platform/x11/x11_spare_keys.h"

#include <algorithm>
#include <utility>

#include "base/logger.h"
#include "platform/x11/x11_key_map.h"

#include <X11/keysym.h>

namespace tavlin::x11 {

namespace {

// The server's whole core keymap as it is now (a round trip, never Xlib's cached copy).
struct CoreKeymap {
    int minCode = 0;
    int maxCode = 0;
    int width = 0;
    KeySym* syms = nullptr;

    explicit CoreKeymap(::Display* display, int first = 0, int last = 0) {
        XDisplayKeycodes(display, &minCode, &maxCode);
        if (first != 0) {
            minCode = std::max(minCode, first);
            maxCode = std::min(maxCode, last);
        }
        if (maxCode >= minCode)
            syms = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &width);
    }
    ~CoreKeymap() {
        if (syms) XFree(syms);
    }
    CoreKeymap(const CoreKeymap&) = delete;
    CoreKeymap& operator=(const CoreKeymap&) = delete;

    const KeySym* row(int code) const { return syms + static_cast<size_t>(code - minCode) * width; }
    bool typesNothing(int code) const {
        return std::all_of(row(code), row(code) + width, [](KeySym s) { return s == NoSymbol; });
    }
};

}  // namespace

SpareKeys::SpareKeys(Connection& connection, std::chrono::milliseconds idle, ReaderPace pace,
                     EventSink events)
    : connection_(connection), idle_(idle), pace_(pace), events_(std::move(events)), thread_([this] {
          waitForIdle();
      }) {}

SpareKeys::~SpareKeys() {
    {
        std::lock_guard lock(connection_.mutex());
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(connection_.mutex());
    restore();
}

// Events nobody here asked for still arrive (every client gets MappingNotify); they must not pile up
// in Xlib's queue, and whoever else listens on the connection sees them.
void SpareKeys::drainQueuedEvents() {
    ::Display* display = connection_.display();
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (events_) events_(event);
    }
}

std::optional<unsigned> SpareKeys::lend(unsigned long keysym, std::unique_lock<std::mutex>& lock) {
    ::Display* display = connection_.display();
    for (;;) {
        if (stopping_) return std::nullopt;
        lastUse_ = Clock::now();
        for (const auto& [code, held] : lent_)
            if (held == keysym) return code;
        // A keymap that had none may have gained some since.
        if (!sparesFound_ || spares_.empty()) findSpares();
        if (spares_.empty()) return std::nullopt;
        const auto freeAt = [&](unsigned code) {
            const auto at = freeAt_.find(code);
            return at == freeAt_.end() ? Clock::time_point{} : at->second;
        };
        size_t chosen = next_ % spares_.size();
        for (size_t step = 1; step < spares_.size(); ++step) {
            const size_t at = (next_ + step) % spares_.size();
            if (freeAt(spares_[at]) < freeAt(spares_[chosen])) chosen = at;
        }
        const unsigned code = spares_[chosen];
        if (const auto due = freeAt(code); due > lastUse_) {
            // A client may not have read the press made with it yet: wait, and look again, as the
            // keymap or what is lent may change meanwhile. What was typed before goes out first.
            XFlush(display);
            wake_.wait_until(lock, due);
            continue;
        }
        next_ = (chosen + 1) % spares_.size();
        if (lent_.count(code) != 0) {
            // Whatever the server still holds for this keycode is handled before it changes.
            XSync(display, False);
            drainQueuedEvents();
        }
        KeySym syms[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, static_cast<int>(code), 2, syms, 1);
        const bool first = lent_.empty();
        lent_[code] = keysym;
        everLent_.insert(code);
        // Every client fetches the keymap after the change before it reads the press that follows.
        readerDone_ = std::max(readerDone_, lastUse_) + pace_.perRemap;
        freeAt_[code] = readerDone_ + pace_.settle;
        if (first) wake_.notify_all();
        return code;
    }
}

void SpareKeys::notePress(unsigned keyCode) {
    readerDone_ = std::max(readerDone_, Clock::now()) + pace_.perPress;
    if (lent_.count(keyCode) != 0) freeAt_[keyCode] = readerDone_ + pace_.settle;
}

std::optional<unsigned> SpareKeys::keyCodeInKeymap(unsigned long keysym) {
    const CoreKeymap keymap(connection_.display());
    if (!keymap.syms) return std::nullopt;
    for (int code = keymap.minCode; code <= keymap.maxCode; ++code)
        if (keymap.row(code)[0] == keysym) return static_cast<unsigned>(code);
    return std::nullopt;
}

void SpareKeys::findSpares() {
    sparesFound_ = true;
    spares_.clear();
    next_ = 0;
    const CoreKeymap keymap(connection_.display());
    if (!keymap.syms) return;
    for (int code = keymap.minCode; code <= keymap.maxCode; ++code)
        if (keymap.typesNothing(code) && !isPlacedXKeyCode(static_cast<unsigned>(code)))
            spares_.push_back(static_cast<unsigned>(code));
    if (spares_.empty() && !toldNoSpares_) {
        toldNoSpares_ = true;
        logFor("platform").error("event poster: the keymap has no spare keycode; text is not typed");
    }
}

void SpareKeys::restore() {
    ::Display* display = connection_.display();
    if (!lent_.empty()) {
        // Only what still holds the lent symbol goes back: a keymap loaded since then keeps its own.
        const CoreKeymap keymap(display, static_cast<int>(lent_.begin()->first),
                                static_cast<int>(lent_.rbegin()->first));
        for (const auto& [code, keysym] : lent_) {
            if (!keymap.syms || int(code) < keymap.minCode || int(code) > keymap.maxCode) continue;
            const KeySym* row = keymap.row(int(code));
            if (row[0] != keysym) continue;
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display, static_cast<int>(code), 1, &none, 1);
        }
        XSync(display, False);
    }
    drainQueuedEvents();
    lent_.clear();
    freeAt_.clear();
    spares_.clear();
    sparesFound_ = false;
    next_ = 0;
}

SpareKeys::Clock::time_point SpareKeys::releaseDue() const {
    Clock::time_point due = lastUse_ + idle_;
    for (const auto& [code, keysym] : lent_)
        if (const auto at = freeAt_.find(code); at != freeAt_.end()) due = std::max(due, at->second);
    return due;
}

void SpareKeys::waitForIdle() {
    std::unique_lock lock(connection_.mutex());
    while (!stopping_) {
        if (lent_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Not before a client at the pace has read every press made with a lent keycode.
        const auto due = releaseDue();
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        restore();
    }
}

std::optional<unsigned long> keysymForCodePoint(uint32_t codePoint) {
    switch (codePoint) {
        case 0x08:
            return XK_BackSpace;
        case 0x09:
            return XK_Tab;
        case 0x0A:
        case 0x0D:
            return XK_Return;
        case 0x1B:
            return XK_Escape;
        case 0x7F:
            return XK_Delete;
        default:
            break;
    }
    if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint < 0xA0)) return std::nullopt;
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return std::nullopt;
    if (codePoint <= 0xFF) return codePoint;
    return 0x1000000 + codePoint;
}

}  // namespace tavlin::x11
