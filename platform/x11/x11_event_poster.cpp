#include "platform/x11/x11_event_poster.h"

#include <algorithm>
#include <cmath>
#include <map>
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

}  // namespace

struct X11EventPoster::Impl {
    std::shared_ptr<X11Displays> displays;
    std::unique_ptr<x11::Connection> connection;
    bool ready = false;
    bool evdevKeycodes = false;
    // Under the connection's lock:
    std::map<int, x11::Modifier> heldModifierKeys;  // X key code -> modifier, pressed by modifier events
    double scrollRemainder[2] = {0, 0};             // vertical, horizontal pixels short of a wheel step
    std::unique_ptr<x11::SpareKeys> spares;
    std::unique_ptr<x11::KeymapKeys> keys;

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

    // Takes in what the server has told this connection so far (keymap changes).
    void readEvents() {
        XEventsQueued(display(), QueuedAfterReading);
        spares->drainQueuedEvents();
    }

    bool modifierHeld(x11::Modifier modifier) const {
        return std::any_of(heldModifierKeys.begin(), heldModifierKeys.end(),
                           [&](const auto& entry) { return entry.second == modifier; });
    }

    // Presses the modifiers the flags ask for that no modifier event holds yet; returns their key
    // codes for release after the event.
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

    // Types each character of UTF-8 text: on the keymap's own key with the level modifiers it needs
    // where it has one, else on a spare keycode lent to its symbol. The modifiers the phone holds and
    // Caps Lock are let go meanwhile, so they change nothing, and are back afterwards. Invalid bytes and
    // characters without a keysym are skipped.
    void typeText(const std::string& text, std::unique_lock<std::mutex>& lock) {
        readEvents();
        std::vector<unsigned> held;
        for (const auto& [code, modifier] : heldModifierKeys) held.push_back(static_cast<unsigned>(code));
        for (unsigned code : held) key(code, false);
        std::optional<x11::KeymapKeys::KeyboardState> state = keys ? keys->keyboardState() : std::nullopt;
        const bool capsLocked = state && (state->lockedModifiers & LockMask) != 0;
        if (capsLocked) {
            XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, 0);
            state->lockedModifiers &= ~unsigned(LockMask);
        }

        const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
        utf8proc_ssize_t at = 0;
        const auto size = static_cast<utf8proc_ssize_t>(text.size());
        while (at < size) {
            utf8proc_int32_t codePoint = -1;
            const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codePoint);
            at += length > 0 ? length : 1;
            if (length <= 0) continue;
            if (const auto stroke =
                    state ? keys->find(static_cast<uint32_t>(codePoint), *state) : std::nullopt) {
                for (unsigned modifier : stroke->modifierKeys) key(modifier, true);
                key(stroke->keyCode, true);
                key(stroke->keyCode, false);
                for (auto it = stroke->modifierKeys.rbegin(); it != stroke->modifierKeys.rend(); ++it)
                    key(*it, false);
                continue;
            }
            const auto keysym = x11::keysymForCodePoint(static_cast<uint32_t>(codePoint));
            const auto code = keysym ? spares->lend(*keysym, lock) : std::nullopt;
            if (!code) continue;
            key(*code, true);
            key(*code, false);
        }

        if (capsLocked) XkbLockModifiers(display(), XkbUseCoreKbd, LockMask, LockMask);
        // A wait for a spare keycode lets other events in; only what is still held is pressed again.
        for (unsigned code : held)
            if (heldModifierKeys.count(static_cast<int>(code)) != 0) key(code, true);
    }

    void modifierEvent(const KeyEvent& event, const x11::ModifierKey& modifier, unsigned code) {
        const bool press = event.type == EventType::flagsChanged ? (event.flags & modifier.flag) != 0
                                                                 : event.type == EventType::keyDown;
        const bool held = heldModifierKeys.count(static_cast<int>(code)) != 0;
        // Only keys this poster pressed are released: a release of another key would do nothing on
        // the XTest device anyway.
        if (press == held) return;
        key(code, press);
        if (press)
            heldModifierKeys[static_cast<int>(code)] = modifier.modifier;
        else
            heldModifierKeys.erase(static_cast<int>(code));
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
    impl_->spares = std::make_unique<x11::SpareKeys>(*impl_->connection, spareKeyIdle, x11::ReaderPace{},
                                                     [impl](XEvent& event) {
                                                         if (impl->keys) impl->keys->handle(event);
                                                     });
    impl_->keys = std::make_unique<x11::KeymapKeys>(
        *impl_->connection, [impl](unsigned code) { return impl->spares && impl->spares->isLent(code); });
    impl_->ready = true;
}

X11EventPoster::~X11EventPoster() {
    if (!impl_->ready) return;
    {
        // Leaves no modifier held down behind it.
        std::lock_guard lock(impl_->connection->mutex());
        for (const auto& [code, modifier] : impl_->heldModifierKeys)
            impl_->key(static_cast<unsigned>(code), false);
        XFlush(impl_->display());
    }
    // Gives the lent keycodes back, so the keymap is the one we found.
    impl_->spares.reset();
    std::lock_guard lock(impl_->connection->mutex());
    impl_->keys.reset();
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
    if (event.unicodeText) {
        // The down event types the text; its up event has nothing left to release.
        if (event.type == EventType::keyDown) impl_->typeText(*event.unicodeText, lock);
        XFlush(impl_->display());
        return;
    }
    const auto linuxCode = x11::linuxKeyCode(event.keyCode);
    const auto code = linuxCode ? impl_->xKeyCode(*linuxCode) : std::nullopt;
    if (!code) return;
    if (const auto modifier = x11::modifierKey(event.keyCode)) {
        impl_->modifierEvent(event, *modifier, *code);
    } else if (event.type != EventType::flagsChanged) {
        // Caps Lock's flag change lands here and does nothing: pressing it would flip its lock.
        const auto pressed = impl_->pressFlagModifiers(event.flags);
        impl_->key(*code, event.type == EventType::keyDown);
        impl_->releaseFlagModifiers(pressed);
    }
    XFlush(impl_->display());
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
    // The keymap's own key for the symbol when it has one, so desktop shortcuts bound to it fire.
    auto code = impl_->spares->keyCodeInKeymap(*keysym);
    if (!code) code = impl_->spares->lend(*keysym, lock);
    if (!code) return;
    impl_->key(*code, state == 0xA);
    XFlush(impl_->display());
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
