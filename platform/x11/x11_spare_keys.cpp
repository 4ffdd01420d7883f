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

// Whether a keymap row holds what was lent: XKB reports a key of one symbol at one level only.
bool holds(const KeySym* row, int width, std::pair<unsigned long, unsigned long> symbols) {
    if (width < 1 || row[0] != symbols.first) return false;
    if (width < 2) return true;
    return row[1] == symbols.second || (symbols.first == symbols.second && row[1] == NoSymbol);
}

// Keeps other clients from changing the keymap between a check of it and a change made on it.
class ServerGrab {
  public:
    explicit ServerGrab(::Display* display) : display_(display) { XGrabServer(display_); }
    ~ServerGrab() {
        XUngrabServer(display_);
        XFlush(display_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    ::Display* display_;
};

// How long a lend waits at most before it asks its stop check again, in case a wake went missing.
constexpr std::chrono::milliseconds stopPoll{50};

}  // namespace

SpareKeys::SpareKeys(Connection& connection, std::chrono::milliseconds idle, ReaderPace pace,
                     EventSink events)
    : connection_(connection), idle_(idle), pace_(pace), events_(std::move(events)), thread_([this] {
          waitForIdle();
      }) {}

SpareKeys::~SpareKeys() {
    stop();
}

void SpareKeys::stop() {
    {
        std::lock_guard lock(connection_.mutex());
        if (stopped_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(connection_.mutex());
    restore();
    stopped_ = true;
}

void SpareKeys::wake() {
    wake_.notify_all();
}

// Events nobody here asked for still arrive (every client gets MappingNotify); they must not pile up
// in Xlib's queue, and whoever else listens on the connection sees them.
void SpareKeys::drainQueuedEvents() {
    ::Display* display = connection_.display();
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Without XKB the core notice is all there is: a change beyond one lent keycode is a new keymap.
        if (event.type == MappingNotify && event.xmapping.request == MappingKeyboard &&
            !(event.xmapping.count == 1 && isLent(static_cast<unsigned>(event.xmapping.first_keycode))))
            keymapChanged_ = true;
        if (events_) events_(event);
    }
}

std::optional<SpareSlot> SpareKeys::lentSlot(unsigned long keysym) const {
    for (const auto& [code, symbols] : lent_)
        if (symbols.first == keysym) return SpareSlot{code, false};
    for (const auto& [code, symbols] : lent_)
        if (symbols.second == keysym) return SpareSlot{code, true};
    return std::nullopt;
}

SpareKeys::Clock::time_point SpareKeys::freeAt(unsigned code) const {
    const auto at = freeAt_.find(code);
    return at == freeAt_.end() ? Clock::time_point{} : at->second;
}

bool SpareKeys::holdsAny(unsigned code, const std::set<unsigned long>& keysyms) const {
    const auto at = lent_.find(code);
    return at != lent_.end() &&
           (keysyms.count(at->second.first) != 0 || keysyms.count(at->second.second) != 0);
}

size_t SpareKeys::lendFree(const std::vector<unsigned long>& keysyms) {
    if (stopping_) return 0;
    refresh();
    std::vector<unsigned long> missing;
    for (unsigned long keysym : keysyms)
        if (!lentSlot(keysym) && std::find(missing.begin(), missing.end(), keysym) == missing.end())
            missing.push_back(keysym);
    if (missing.empty()) return 0;
    lastUse_ = Clock::now();
    const std::set<unsigned long> wanted(keysyms.begin(), keysyms.end());
    size_t lent = 0;
    size_t at = 0;
    // A keycode the server took back is dropped by refresh; the spares are then found again, a few times.
    for (int rounds = 0; at < missing.size() && rounds < 4;) {
        if (!sparesFound_ || spares_.empty()) findSpares();
        std::optional<unsigned> chosen;
        for (unsigned code : spares_) {
            if (freeAt(code) > lastUse_ || holdsAny(code, wanted)) continue;
            if (!chosen || freeAt(code) < freeAt(*chosen)) chosen = code;
        }
        if (!chosen) break;
        const Pair symbols{missing[at], at + 1 < missing.size() ? missing[at + 1] : missing[at]};
        if (!remap(*chosen, symbols)) {
            ++rounds;
            refresh();
            continue;
        }
        const size_t placed = symbols.first == symbols.second ? 1 : 2;
        lent += placed;
        at += placed;
    }
    return lent;
}

std::optional<SpareSlot> SpareKeys::lend(unsigned long keysym, std::optional<unsigned long> partner,
                                         std::unique_lock<std::mutex>& lock, const StopCheck& stop) {
    ::Display* display = connection_.display();
    for (;;) {
        if (stopping_ || (stop && stop())) return std::nullopt;
        lastUse_ = Clock::now();
        // A keymap loaded meanwhile must be seen before a lent keycode is trusted again.
        XEventsQueued(display, QueuedAfterReading);
        drainQueuedEvents();
        refresh();
        if (const auto slot = lentSlot(keysym)) return slot;
        // A keymap that had none may have gained some since.
        if (!sparesFound_ || spares_.empty()) findSpares();
        if (spares_.empty()) return std::nullopt;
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
            wake_.wait_until(lock, std::min(due, lastUse_ + stopPoll));
            continue;
        }
        next_ = (chosen + 1) % spares_.size();
        const bool pairs = partner && *partner != keysym && !lentSlot(*partner);
        // A keycode the server no longer has empty or as lent here is dropped and the spares found again.
        if (!remap(code, {keysym, pairs ? *partner : keysym})) continue;
        return SpareSlot{code, false};
    }
}

bool SpareKeys::remap(unsigned code, Pair symbols) {
    ::Display* display = connection_.display();
    if (lent_.count(code) != 0) {
        // Whatever the server still holds for this keycode is handled before it changes.
        XSync(display, False);
        drainQueuedEvents();
    }
    bool free = false;
    {
        const ServerGrab grab(display);
        const CoreKeymap now(display, static_cast<int>(code), static_cast<int>(code));
        if (now.syms && now.minCode == static_cast<int>(code)) {
            const auto lent = lent_.find(code);
            free = now.typesNothing(static_cast<int>(code)) ||
                   (lent != lent_.end() && holds(now.row(static_cast<int>(code)), now.width, lent->second));
        }
        if (free) {
            everLent_.insert(code);
            KeySym syms[2] = {symbols.first, symbols.second};
            XChangeKeyboardMapping(display, static_cast<int>(code), 2, syms, 1);
        }
    }
    drainQueuedEvents();
    if (!free) {
        keymapChanged_ = true;
        return false;
    }
    const bool first = lent_.empty();
    lent_[code] = symbols;
    // Every client fetches the keymap after the change before it reads the press that follows.
    readerDone_ = std::max(readerDone_, lastUse_) + pace_.perRemap;
    freeAt_[code] = readerDone_ + pace_.settle;
    if (first) wake_.notify_all();
    return true;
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

void SpareKeys::refresh() {
    if (!keymapChanged_) return;
    keymapChanged_ = false;
    sparesFound_ = false;
    spares_.clear();
    next_ = 0;
    const CoreKeymap keymap(connection_.display());
    // What the new keymap put on a lent keycode is its own now: it is neither lent nor given back.
    for (auto it = lent_.begin(); it != lent_.end();) {
        const int code = static_cast<int>(it->first);
        const bool kept = keymap.syms && code >= keymap.minCode && code <= keymap.maxCode &&
                          holds(keymap.row(code), keymap.width, it->second);
        it = kept ? std::next(it) : lent_.erase(it);
    }
    everLent_.clear();
    for (const auto& [code, symbols] : lent_) everLent_.insert(code);
}

void SpareKeys::findSpares() {
    sparesFound_ = true;
    spares_.clear();
    next_ = 0;
    const CoreKeymap keymap(connection_.display());
    if (!keymap.syms) return;
    for (int code = keymap.minCode; code <= keymap.maxCode; ++code) {
        const auto lent = lent_.find(static_cast<unsigned>(code));
        const bool spare = lent != lent_.end() ? holds(keymap.row(code), keymap.width, lent->second)
                                               : keymap.typesNothing(code);
        if (spare && !isPlacedXKeyCode(static_cast<unsigned>(code)))
            spares_.push_back(static_cast<unsigned>(code));
    }
    if (spares_.empty() && !toldNoSpares_) {
        toldNoSpares_ = true;
        logFor("platform").error("event poster: the keymap has no spare keycode; text is not typed");
    }
}

void SpareKeys::hold(bool held) {
    held_ = held;
    if (!held) {
        lastUse_ = Clock::now();
        wake_.notify_all();
    }
}

void SpareKeys::restore() {
    ::Display* display = connection_.display();
    if (!lent_.empty()) {
        {
            // Only what still holds the lent symbols goes back: a keymap loaded since then keeps its own.
            const ServerGrab grab(display);
            const CoreKeymap keymap(display, static_cast<int>(lent_.begin()->first),
                                    static_cast<int>(lent_.rbegin()->first));
            for (const auto& [code, symbols] : lent_) {
                if (!keymap.syms || int(code) < keymap.minCode || int(code) > keymap.maxCode) continue;
                if (!holds(keymap.row(int(code)), keymap.width, symbols)) continue;
                KeySym none = NoSymbol;
                XChangeKeyboardMapping(display, static_cast<int>(code), 1, &none, 1);
            }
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
    for (const auto& [code, symbols] : lent_) due = std::max(due, freeAt(code));
    return due;
}

void SpareKeys::waitForIdle() {
    std::unique_lock lock(connection_.mutex());
    while (!stopping_) {
        if (lent_.empty() || held_) {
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
