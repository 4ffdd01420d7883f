#include "platform/x11/x11_spare_keys.h"

#include <algorithm>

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

// Events nobody here selected still arrive (every client gets MappingNotify); they must not pile up
// in Xlib's queue. Nothing here reads Xlib's copy of the keymap, so it need not be refreshed.
void dropQueuedEvents(::Display* display) {
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

}  // namespace

SpareKeys::SpareKeys(Connection& connection, std::chrono::milliseconds idle)
    : connection_(connection), idle_(idle), thread_([this] { waitForIdle(); }) {}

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

std::optional<unsigned> SpareKeys::lend(unsigned long keysym) {
    ::Display* display = connection_.display();
    lastUse_ = std::chrono::steady_clock::now();
    for (const auto& [code, held] : lent_)
        if (held == keysym) return code;
    // A keymap that had none may have gained some since.
    if (!sparesFound_ || spares_.empty()) findSpares();
    if (spares_.empty()) return std::nullopt;
    const unsigned code = spares_[next_];
    next_ = (next_ + 1) % spares_.size();
    // A keycode pressed since the last sync may still be waiting in the server with its old symbol.
    if (lentSinceSync_.count(code) != 0) {
        XSync(display, False);
        dropQueuedEvents(display);
        lentSinceSync_.clear();
    }
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, static_cast<int>(code), 2, syms, 1);
    const bool first = lent_.empty();
    lent_[code] = keysym;
    lentSinceSync_.insert(code);
    if (first) wake_.notify_all();
    return code;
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
    dropQueuedEvents(display);
    lent_.clear();
    lentSinceSync_.clear();
    spares_.clear();
    sparesFound_ = false;
    next_ = 0;
}

void SpareKeys::waitForIdle() {
    std::unique_lock lock(connection_.mutex());
    while (!stopping_) {
        if (lent_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = lastUse_ + idle_;
        if (std::chrono::steady_clock::now() < due) {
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
