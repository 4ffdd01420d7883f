#include "platform/x11/x11_event_poster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <variant>
#include <vector>

#include "base/logger.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_key_map.h"
#include "platform/x11/x11_keymap_keys.h"
#include "platform/x11/x11_spare_keys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <utf8proc.h>

namespace tavlin {

namespace {

// X coordinates are 16-bit.
std::optional<int> rootCoordinate(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// The X button of a mouse event, and whether it presses (true), releases (false) or only moves (absent).
struct ButtonAction {
    unsigned button = 0;
    std::optional<bool> press;
};

unsigned xButton(int button) {
    switch (button) {
        case 0:
            return 1;
        case 1:
            return 3;
        case 2:
            return 2;
        case 3:  // back
            return 8;
        case 4:  // forward
            return 9;
        default:
            return 0;
    }
}

ButtonAction buttonAction(const MouseEvent& event) {
    switch (event.type) {
        case EventType::leftMouseDown:
            return {1, true};
        case EventType::leftMouseUp:
            return {1, false};
        case EventType::rightMouseDown:
            return {3, true};
        case EventType::rightMouseUp:
            return {3, false};
        case EventType::otherMouseDown:
            return {xButton(event.button), true};
        case EventType::otherMouseUp:
            return {xButton(event.button), false};
        default:
            return {};
    }
}

bool isMotion(EventType type) {
    return type == EventType::mouseMoved || type == EventType::leftMouseDragged ||
           type == EventType::rightMouseDragged || type == EventType::otherMouseDragged;
}

// A key post of another thread that waits for the chunk of text in progress.
using DeferredKey = std::variant<KeyEvent, SystemDefinedEvent>;

// The text being typed, under the connection's lock.
struct TextInProgress {
    bool open = false;
    std::thread::id owner;        // the thread that types it
    bool inChunk = false;         // a chunk is being typed: other threads' key posts wait
    uint64_t generation = 0;      // the cancel count when it began
    std::vector<unsigned> letGo;  // held modifier keys let go for it, to be pressed again after it
    bool capsUnlocked = false;
    size_t dropped = 0;
    // Its characters, and how far typing has got, to pair each lent symbol with one coming after it.
    std::vector<uint32_t> codePoints;
    size_t next = 0;
};

std::vector<uint32_t> codePointsOf(const std::string& text) {
    std::vector<uint32_t> out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t codePoint = -1;
        const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codePoint);
        at += length > 0 ? length : 1;
        if (length > 0) out.push_back(static_cast<uint32_t>(codePoint));
    }
    return out;
}

// How far ahead a lent symbol looks for a partner to share its keycode.
constexpr size_t partnerLookahead = 64;

}  // namespace

struct X11EventPoster::Impl {
    std::shared_ptr<X11Displays> displays;
    std::unique_ptr<x11::Connection> connection;
    bool ready = false;
    bool evdevKeycodes = false;
    std::atomic<uint64_t> cancels{0};
    // Under the connection's lock:
    std::map<int, x11::Modifier> heldModifierKeys;  // X key code -> modifier, pressed by modifier events
    double scrollRemainder[2] = {0, 0};             // vertical, horizontal pixels short of a wheel step
    std::unique_ptr<x11::SpareKeys> spares;
    std::unique_ptr<x11::KeymapKeys> keys;
    TextInProgress text;
    std::deque<DeferredKey> deferred;
    bool stopping = false;
    std::condition_variable textChanged;  // a chunk ended, a text closed, a key was deferred, stop
    std::thread deferredPoster;

    ::Display* display() const { return connection->display(); }

    std::optional<std::pair<int, int>> toRoot(Point global) const {
        const Point root = displays->toRoot(global);
        const auto x = rootCoordinate(root.x);
        const auto y = rootCoordinate(root.y);
        if (!x || !y) return std::nullopt;
        return std::pair{*x, *y};
    }

    std::optional<unsigned> xKeyCode(int linuxCode) const {
        if (!evdevKeycodes) return std::nullopt;
        const int code = linuxCode + x11::evdevKeycodeOffset;
        if (code < 8 || code > 255) return std::nullopt;
        return static_cast<unsigned>(code);
    }

    void key(unsigned code, bool press) {
        XTestFakeKeyEvent(display(), code, press ? True : False, CurrentTime);
        if (press && spares) spares->notePress(code);
    }

    void tap(unsigned code, bool shifted) {
        const auto shift = shifted ? xKeyCode(x11::linuxKeyCode(x11::Modifier::shift)) : std::nullopt;
        if (shift) key(*shift, true);
        key(code, true);
        key(code, false);
        if (shift) key(*shift, false);
    }

    // Takes in what the server has told this connection so far (keymap changes).
    void readEvents() {
        XEventsQueued(display(), QueuedAfterReading);
        spares->drainQueuedEvents();
        spares->refresh();
    }

    bool letGoForText(int code) const {
        return std::find(text.letGo.begin(), text.letGo.end(), static_cast<unsigned>(code)) !=
               text.letGo.end();
    }

    // Whether a modifier is down now through a modifier event (and not let go for a text).
    bool modifierHeld(x11::Modifier modifier) const {
        return std::any_of(heldModifierKeys.begin(), heldModifierKeys.end(), [&](const auto& entry) {
            return entry.second == modifier && !letGoForText(entry.first);
        });
    }

    // Presses the modifiers the flags ask for that are not down yet; returns their key codes for
    // release after the event.
    std::vector<unsigned> pressFlagModifiers(uint64_t flags) {
        std::vector<x11::Modifier> wanted;
        if (flags & (EventFlags::command | EventFlags::control)) wanted.push_back(x11::Modifier::control);
        if (flags & EventFlags::option) wanted.push_back(x11::Modifier::alt);
        if (flags & EventFlags::shift) wanted.push_back(x11::Modifier::shift);
        std::vector<unsigned> pressed;
        for (x11::Modifier modifier : wanted) {
            if (modifierHeld(modifier)) continue;
            if (const auto code = xKeyCode(x11::linuxKeyCode(modifier))) {
                key(*code, true);
                pressed.push_back(*code);
            }
        }
        return pressed;
    }

    void releaseFlagModifiers(const std::vector<unsigned>& pressed) {
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) key(*it, false);
    }

    void wheel(unsigned button, int steps) {
        for (int i = 0; i < steps; ++i) {
            XTestFakeButtonEvent(display(), button, True, CurrentTime);
            XTestFakeButtonEvent(display(), button, False, CurrentTime);
        }
    }

    // Whole wheel steps of one axis; pixel scrolls keep what is short of a step for the next event.
    int wheelSteps(int axis, ScrollUnit units, int32_t amount) {
        if (units == ScrollUnit::line) return amount;
        double& remainder = scrollRemainder[axis];
        remainder += amount;
        const double steps = std::trunc(remainder / pixelsPerWheelStep);
        remainder -= steps * pixelsPerWheelStep;
        return static_cast<int>(steps);
    }

    bool mine() const { return text.open && text.owner == std::this_thread::get_id(); }
    bool cancelled() const { return stopping || cancels.load() != text.generation; }

    // Lets go of whatever would change what the text's characters type: the modifiers held by modifier
    // events (the phone's, or another thread's pressed between two chunks) and Caps Lock. Each is let
    // go once and is back after the text. Returns the keyboard's state to type in.
    std::optional<x11::KeymapKeys::KeyboardState> letGoForChunk() {
        readEvents();
        for (const auto& [code, modifier] : heldModifierKeys) {
            if (letGoForText(code)) continue;
            key(static_cast<unsigned>(code), false);
            text.letGo.push_back(static_cast<unsigned>(code));
        }
        std::optional<x11::KeymapKeys::KeyboardState> state = keys->keyboardState();
        if (state && (state->lockedModifiers & LockMask) != 0) {
            XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, 0);
            state->lockedModifiers &= ~unsigned(LockMask);
            text.capsUnlocked = true;
        }
        return state;
    }

    std::optional<unsigned long> lackingKeysym(uint32_t codePoint,
                                               const x11::KeymapKeys::KeyboardState& state) {
        if (keys->find(codePoint, state)) return std::nullopt;
        return x11::keysymForCodePoint(codePoint);
    }

    void openText(const std::string& whole, std::unique_lock<std::mutex>& lock) {
        // Another thread's text goes first: texts never interleave.
        textChanged.wait(lock, [&] { return !text.open || stopping; });
        text = TextInProgress{};
        text.open = true;
        text.owner = std::this_thread::get_id();
        text.generation = cancels.load();
        text.codePoints = codePointsOf(whole);
        if (stopping) return;
        spares->hold(true);
        const auto state = letGoForChunk();
        if (!state) return;
        // Every character the keymap lacks is lent at once where keycodes are free, two to a keycode,
        // so a sentence types without waiting for one.
        std::vector<unsigned long> lacking;
        for (uint32_t codePoint : text.codePoints)
            if (const auto keysym = lackingKeysym(codePoint, *state)) lacking.push_back(*keysym);
        if (!lacking.empty()) spares->lendFree(lacking);
        XFlush(display());
    }

    size_t closeText() {
        if (!text.open) return 0;
        if (text.capsUnlocked) XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, LockMask);
        // Only what is still held is pressed again (a release may have come meanwhile), and nothing
        // when the poster goes, which lets go of every key.
        if (!stopping)
            for (unsigned code : text.letGo)
                if (heldModifierKeys.count(static_cast<int>(code)) != 0) key(code, true);
        spares->hold(false);
        const size_t dropped = text.dropped;
        text = TextInProgress{};
        XFlush(display());
        textChanged.notify_all();
        return dropped;
    }

    // A later character of the text the keymap lacks and nothing holds yet, to share a keycode with
    // `keysym`.
    std::optional<unsigned long> partnerAfter(size_t position, unsigned long keysym,
                                              const x11::KeymapKeys::KeyboardState& state) {
        const size_t end = std::min(text.codePoints.size(), position + 1 + partnerLookahead);
        for (size_t at = position + 1; at < end; ++at) {
            const auto candidate = lackingKeysym(text.codePoints[at], state);
            if (candidate && *candidate != keysym && !spares->lentSlot(*candidate)) return candidate;
        }
        return std::nullopt;
    }

    // Where the text's next character `codePoint` stands in it (chunks leave out the line breaks).
    size_t advance(uint32_t codePoint) {
        size_t at = text.next;
        while (at < text.codePoints.size() && text.codePoints[at] != codePoint) ++at;
        if (at == text.codePoints.size()) return at;
        text.next = at + 1;
        return at;
    }

    // Types one chunk: each character on the keymap's own key with the level modifiers it needs where
    // it has one, else on a spare keycode lent to its symbol. Invalid bytes and characters without a
    // keysym are skipped; after a cancel the rest is counted as dropped.
    void typeChunk(const std::string& chunk, std::unique_lock<std::mutex>& lock) {
        const std::vector<uint32_t> codePoints = codePointsOf(chunk);
        if (cancelled()) {
            text.dropped += codePoints.size();
            return;
        }
        const auto state = letGoForChunk();
        const auto stop = [this] { return cancelled(); };
        for (size_t i = 0; i < codePoints.size(); ++i) {
            if (cancelled()) {
                text.dropped += codePoints.size() - i;
                return;
            }
            const uint32_t codePoint = codePoints[i];
            const size_t position = advance(codePoint);
            if (const auto stroke = state ? keys->find(codePoint, *state) : std::nullopt) {
                for (unsigned modifier : stroke->modifierKeys) key(modifier, true);
                key(stroke->keyCode, true);
                key(stroke->keyCode, false);
                for (auto it = stroke->modifierKeys.rbegin(); it != stroke->modifierKeys.rend(); ++it)
                    key(*it, false);
                continue;
            }
            const auto keysym = x11::keysymForCodePoint(codePoint);
            if (!keysym) continue;
            auto slot = spares->lentSlot(*keysym);
            if (!slot) {
                const auto partner = state ? partnerAfter(position, *keysym, *state) : std::nullopt;
                slot = spares->lend(*keysym, partner, lock, stop);
            }
            if (slot) {
                tap(slot->keyCode, slot->shifted);
            } else if (cancelled()) {
                text.dropped += codePoints.size() - i;
                return;
            }
        }
    }

    void modifierEvent(const KeyEvent& event, const x11::ModifierKey& modifier, unsigned code) {
        const bool press = event.type == EventType::flagsChanged ? (event.flags & modifier.flag) != 0
                                                                 : event.type == EventType::keyDown;
        const bool held = heldModifierKeys.count(static_cast<int>(code)) != 0;
        // Only keys this poster pressed are released: a release of another key would do nothing on
        // the XTest device anyway.
        if (press == held) return;
        if (press) {
            key(code, true);
            heldModifierKeys[static_cast<int>(code)] = modifier.modifier;
            return;
        }
        // One a text let go of is up already; it must not come back after the text.
        if (letGoForText(static_cast<int>(code)))
            std::erase(text.letGo, code);
        else
            key(code, false);
        heldModifierKeys.erase(static_cast<int>(code));
    }

    void postKey(const KeyEvent& event) {
        const auto linuxCode = x11::linuxKeyCode(event.keyCode);
        const auto code = linuxCode ? xKeyCode(*linuxCode) : std::nullopt;
        if (!code) return;
        if (const auto modifier = x11::modifierKey(event.keyCode)) {
            modifierEvent(event, *modifier, *code);
        } else if (event.type != EventType::flagsChanged) {
            // Caps Lock's flag change lands here and does nothing: pressing it would flip its lock.
            const auto pressed = pressFlagModifiers(event.flags);
            key(*code, event.type == EventType::keyDown);
            releaseFlagModifiers(pressed);
        }
        XFlush(display());
    }

    // The keycode that types a special key's symbol without waiting: the keymap's own key for it, so
    // desktop shortcuts bound to it fire, or a spare keycode it is lent to already.
    std::optional<unsigned> mediaKeyCode(unsigned long keysym) {
        if (const auto code = spares->keyCodeInKeymap(keysym)) return code;
        if (const auto slot = spares->lentSlot(keysym); slot && !slot->shifted) return slot->keyCode;
        return std::nullopt;
    }

    // Whether a key post of this thread must wait for the text in progress, or for keys deferred
    // before it; it is then queued for the deferred poster and the caller goes on.
    template <class Event>
    bool deferIfBusy(const Event& event) {
        if (mine() || (!text.inChunk && deferred.empty())) return false;
        defer(event);
        return true;
    }

    template <class Event>
    void defer(const Event& event) {
        // Built in place: a copy through a temporary variant trips the optimiser's uninitialised-use check.
        deferred.emplace_back(std::in_place_type<Event>, event);
        textChanged.notify_all();
    }

    // Posts the deferred keys in order, each between two chunks of a text, never inside one. A special
    // key that needs a spare keycode waits for one here, not on its caller's thread.
    void postDeferred() {
        std::unique_lock lock(connection->mutex());
        const auto stop = [this] { return stopping; };
        for (;;) {
            textChanged.wait(lock, [&] { return stopping || (!deferred.empty() && !text.inChunk); });
            if (stopping) return;
            const DeferredKey event = deferred.front();
            if (const auto* keyEvent = std::get_if<KeyEvent>(&event)) {
                postKey(*keyEvent);
            } else {
                const auto& special = std::get<SystemDefinedEvent>(event);
                const auto keysym = x11::mediaKeysym(static_cast<int>((special.data1 >> 16) & 0xFFFF));
                auto code = mediaKeyCode(*keysym);
                if (!code) {
                    const auto slot = spares->lend(*keysym, std::nullopt, lock, stop);
                    if (stopping) return;
                    // The wait let a chunk in: the key goes after it, on what is lent then.
                    if (text.inChunk) continue;
                    if (slot) code = slot->keyCode;
                }
                if (code) key(*code, ((special.data1 >> 8) & 0xFF) == 0xA);
                XFlush(display());
            }
            deferred.pop_front();
        }
    }
};

X11EventPoster::X11EventPoster(std::shared_ptr<X11Displays> displays) : impl_(std::make_unique<Impl>()) {
    impl_->displays = std::move(displays);
    impl_->connection = x11::Connection::open("event poster");
    if (!impl_->connection || !impl_->displays) return;
    std::lock_guard lock(impl_->connection->mutex());
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(impl_->display(), &eventBase, &errorBase, &major, &minor)) {
        logFor("platform").error("event poster: the X server has no XTest extension; no input is posted");
        return;
    }
    impl_->evdevKeycodes = XKeysymToKeycode(impl_->display(), XK_Escape) == 1 + x11::evdevKeycodeOffset;
    if (!impl_->evdevKeycodes)
        logFor("platform").error("event poster: the X keymap is not evdev-numbered; keys are not posted");
    Impl* impl = impl_.get();
    impl_->spares = std::make_unique<x11::SpareKeys>(
        *impl_->connection, spareKeyIdle, x11::ReaderPace{}, [impl](XEvent& event) {
            if (impl->keys && impl->keys->handle(event) == x11::KeymapKeys::Change::reloaded)
                impl->spares->keymapReloaded();
        });
    impl_->keys = std::make_unique<x11::KeymapKeys>(
        *impl_->connection, [impl](unsigned code) { return impl->spares && impl->spares->isLent(code); });
    impl_->deferredPoster = std::thread([impl] { impl->postDeferred(); });
    impl_->ready = true;
}

X11EventPoster::~X11EventPoster() {
    if (!impl_->ready) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->stopping = true;
    }
    impl_->textChanged.notify_all();
    impl_->spares->wake();
    impl_->deferredPoster.join();
    {
        // Leaves no modifier held down behind it.
        std::lock_guard lock(impl_->connection->mutex());
        impl_->closeText();
        for (const auto& [code, modifier] : impl_->heldModifierKeys)
            if (!impl_->letGoForText(code)) impl_->key(static_cast<unsigned>(code), false);
        XFlush(impl_->display());
    }
    // Gives the lent keycodes back, so the keymap is the one we found; then nothing reads them any more.
    impl_->spares->stop();
    std::unique_ptr<x11::SpareKeys> stopped;
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->keys.reset();
        stopped = std::move(impl_->spares);
    }
}

bool X11EventPoster::available() const {
    return impl_->ready;
}

void X11EventPoster::post(const MouseEvent& event) {
    if (!impl_->ready) return;
    const ButtonAction action = buttonAction(event);
    if (!isMotion(event.type) && !action.press) return;
    const auto root = impl_->toRoot(event.position);
    if (!root) return;
    std::lock_guard lock(impl_->connection->mutex());
    // A press or release happens where its event says, as on the desktop it was designed for.
    XTestFakeMotionEvent(impl_->display(), DefaultScreen(impl_->display()), root->first, root->second,
                         CurrentTime);
    if (action.press && action.button != 0) {
        const auto pressed = impl_->pressFlagModifiers(event.flags);
        XTestFakeButtonEvent(impl_->display(), action.button, *action.press ? True : False, CurrentTime);
        impl_->releaseFlagModifiers(pressed);
    }
    XFlush(impl_->display());
}

void X11EventPoster::post(const ScrollEvent& event) {
    if (!impl_->ready) return;
    std::lock_guard lock(impl_->connection->mutex());
    // Positive wheel1 scrolls up, positive wheel2 scrolls left.
    const int vertical = impl_->wheelSteps(0, event.units, event.wheel1);
    const int horizontal = impl_->wheelSteps(1, event.units, event.wheel2);
    // What a finished gesture or its momentum fell short of must not carry into the next one.
    constexpr uint32_t phaseEnded = 4;
    constexpr uint32_t phaseCancelled = 8;
    constexpr uint32_t momentumEnd = 3;
    const bool gestureOver = event.scrollPhase == phaseEnded || event.scrollPhase == phaseCancelled ||
                             event.momentumPhase == momentumEnd;
    if (gestureOver) impl_->scrollRemainder[0] = impl_->scrollRemainder[1] = 0;
    if (vertical == 0 && horizontal == 0) return;
    // A runaway amount must not flood the server.
    constexpr int maxSteps = 100;
    const auto pressed = impl_->pressFlagModifiers(event.flags);
    impl_->wheel(vertical > 0 ? 4 : 5, std::min(std::abs(vertical), maxSteps));
    impl_->wheel(horizontal > 0 ? 6 : 7, std::min(std::abs(horizontal), maxSteps));
    impl_->releaseFlagModifiers(pressed);
    XFlush(impl_->display());
}

void X11EventPoster::post(const KeyEvent& event) {
    if (!impl_->ready) return;
    if (event.type != EventType::keyDown && event.type != EventType::keyUp &&
        event.type != EventType::flagsChanged)
        return;
    std::unique_lock lock(impl_->connection->mutex());
    if (!event.unicodeText) {
        if (!impl_->deferIfBusy(event)) impl_->postKey(event);
        return;
    }
    // The down event types the text; its up event has nothing left to release.
    if (event.type != EventType::keyDown) return;
    const bool lone = !impl_->mine();
    if (lone) impl_->openText(*event.unicodeText, lock);
    impl_->text.inChunk = true;
    impl_->typeChunk(*event.unicodeText, lock);
    impl_->text.inChunk = false;
    if (lone) {
        impl_->closeText();
        return;
    }
    XFlush(impl_->display());
    // Keys other threads posted meanwhile go now, before the next chunk.
    impl_->textChanged.notify_all();
}

void X11EventPoster::post(const SystemDefinedEvent& event) {
    if (!impl_->ready) return;
    // Subtype 8 carries a special key: its type in the high 16 bits of data1, its state (0xA down,
    // 0xB up) in the next 8.
    if (event.subtype != 8) return;
    const int keyType = static_cast<int>((event.data1 >> 16) & 0xFFFF);
    const int state = static_cast<int>((event.data1 >> 8) & 0xFF);
    if (state != 0xA && state != 0xB) return;
    const auto keysym = x11::mediaKeysym(keyType);
    if (!keysym) return;
    std::unique_lock lock(impl_->connection->mutex());
    if (impl_->deferIfBusy(event)) return;
    const auto code = impl_->mediaKeyCode(*keysym);
    // A keycode to lend may have to wait for a slow reader: that wait is the deferred poster's, never
    // the caller's (some are on the main thread).
    if (!code) {
        impl_->defer(event);
        return;
    }
    impl_->key(*code, state == 0xA);
    XFlush(impl_->display());
}

void X11EventPoster::beginText(const std::string& text) {
    if (!impl_->ready) return;
    std::unique_lock lock(impl_->connection->mutex());
    if (impl_->mine()) impl_->closeText();
    impl_->openText(text, lock);
}

size_t X11EventPoster::endText() {
    if (!impl_->ready) return 0;
    std::lock_guard lock(impl_->connection->mutex());
    return impl_->mine() ? impl_->closeText() : 0;
}

void X11EventPoster::cancelText() {
    if (!impl_->ready) return;
    // No lock: the caller may be a network thread. A waiting lend wakes to see the new count.
    impl_->cancels.fetch_add(1);
    impl_->spares->wake();
}

void X11EventPoster::warp(Point to) {
    if (!impl_->ready) return;
    const auto root = impl_->toRoot(to);
    if (!root) return;
    std::lock_guard lock(impl_->connection->mutex());
    XWarpPointer(impl_->display(), None, impl_->connection->root(), 0, 0, 0, 0, root->first, root->second);
    XFlush(impl_->display());
}

std::optional<Point> X11EventPoster::pointerLocation() {
    if (!impl_->ready) return std::nullopt;
    std::lock_guard lock(impl_->connection->mutex());
    ::Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(impl_->display(), impl_->connection->root(), &rootReturn, &child, &rootX, &rootY,
                       &windowX, &windowY, &mask))
        return std::nullopt;  // on another screen
    return impl_->displays->fromRoot({double(rootX), double(rootY)});
}

}  // namespace tavlin
