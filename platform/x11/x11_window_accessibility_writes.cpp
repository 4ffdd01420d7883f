#include "platform/x11/x11_window_accessibility_writes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_properties.h"

namespace tavlin::x11::ax {

namespace {

using A = EwmhAtoms;
using L = LevelAtoms;
using Clock = std::chrono::steady_clock;

// How often a write looks whether the window manager applied it, and how long it waits for the rest
// of a change once part of it came (a frame the window manager clamped never reaches the target).
constexpr auto pollInterval = std::chrono::milliseconds(2);
constexpr auto settleAfterChange = std::chrono::milliseconds(40);

// Requests carry source 2: they come from a pager-like tool acting for the user, which window
// managers obey without focus-stealing rules.
constexpr long sourcePager = 2;
// _NET_MOVERESIZE_WINDOW: static gravity places the client area itself, whatever the decorations.
constexpr long staticGravity = 10;
constexpr long moveResizeX = 1 << 8, moveResizeY = 1 << 9, moveResizeWidth = 1 << 10,
               moveResizeHeight = 1 << 11;

}  // namespace

WindowWrites::WindowWrites(const WindowReads& reads, WindowMemory& memory, WindowEvents* events,
                           std::shared_ptr<X11Displays> displays)
    : reads_(reads), memory_(memory), events_(events), displays_(std::move(displays)) {}

Point WindowWrites::toRoot(Point global) const {
    return displays_ ? displays_->toRoot(global) : global;
}

void WindowWrites::send(::Window window, Atom type, std::initializer_list<long> data) {
    memory_.forget(window, type == reads_.level()[L::moveResizeWindow]);
    sendRootMessage(display(), root(), window, type, data);
}

// The window's desktop is shown first: a window manager may ignore activating a window elsewhere.
void WindowWrites::activate(::Window window) {
    showDesktopOf(display(), root(), window, reads_.atoms());
    send(window, reads_.atoms()[A::activeWindow], {sourcePager, CurrentTime, 0});
}

void WindowWrites::changeState(::Window window, long action, Atom first, Atom second) {
    send(window, reads_.atoms()[A::wmState], {action, long(first), long(second), sourcePager});
}

void WindowWrites::close(::Window window) {
    send(window, reads_.level()[L::closeWindow], {CurrentTime, sourcePager});
}

void WindowWrites::minimize(::Window window) {
    memory_.forget(window, false);
    XIconifyWindow(display(), window, DefaultScreen(display()));
    XFlush(display());
}

bool WindowWrites::waitFor(Deadline deadline, const std::function<bool()>& done,
                           std::optional<uint64_t> countBeforeRequest) {
    for (bool look = !countBeforeRequest;; look = true) {
        uint64_t seen = countBeforeRequest.value_or(0);
        if (look) {
            seen = memory_.changeCount();
            std::lock_guard lock(mutex());
            if (done()) return true;
        }
        const auto now = Clock::now();
        // Past the deadline, one last look before giving up.
        if (now >= deadline) {
            if (!look) continue;
            return false;
        }
        memory_.waitForChange(seen, std::min(deadline, now + pollInterval));
    }
}

bool WindowWrites::request(::Window window, Deadline deadline, const std::function<void()>& ask,
                           const std::function<bool()>& applied) {
    {
        std::lock_guard lock(mutex());
        if (applied()) return true;
        ask();
    }
    const bool done = waitFor(deadline, applied);
    memory_.forget(window, false);
    return done;
}

bool WindowWrites::setStateFlag(::Window window, Atom state, bool on, Deadline deadline) {
    return request(
        window, deadline, [&] { changeState(window, on ? stateAdd : stateRemove, state); },
        [&] { return reads_.hasState(window, state) == on; });
}

bool WindowWrites::setMinimized(::Window window, bool minimized, Deadline deadline) {
    const Atom hidden = reads_.atoms()[A::stateHidden];
    return request(
        window, deadline, [&] { minimized ? minimize(window) : activate(window); },
        [&] { return reads_.hasState(window, hidden) == minimized; });
}

bool WindowWrites::makeActive(::Window window, Deadline deadline) {
    return request(
        window, deadline, [&] { activate(window); }, [&] { return reads_.activeWindow() == window; });
}

bool WindowWrites::setFrame(::Window window, const WindowFacts& facts, bool recalled,
                            std::optional<Point> origin, std::optional<Size> size, Deadline deadline) {
    const Atom vert = reads_.level()[L::stateMaximizedVert], horz = reads_.level()[L::stateMaximizedHorz];
    const auto maximized = [&](const std::vector<unsigned long>& list) {
        return contains(list, vert) || contains(list, horz);
    };
    std::optional<OuterFrame> known = facts.frame;
    if (events_) events_->follow(window);
    if (maximized(facts.states)) {
        const bool unmaximized = request(
            window, deadline, [&] { changeState(window, stateRemove, vert, horz); },
            [&] { return !maximized(reads_.states(window)); });
        if (!unmaximized) return false;
        known.reset();  // the restore changed it
    }

    // The client geometry asked for depends on the decorations, which may still change after a
    // restore; a request made with stale ones is made again with the new ones.
    std::optional<std::array<long, 4>> lastAsk;
    uint64_t countBeforeRequest = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Rect target, before;
        {
            std::lock_guard lock(mutex());
            const bool fromMemory = recalled && known;
            const auto frame = known ? known : reads_.outerFrame(window);
            known.reset();
            if (!frame) return false;
            before = frame->rootFrame;
            target = before;
            if (origin) {
                const Point rootOrigin = toRoot(*origin);
                target.x = std::round(rootOrigin.x);
                target.y = std::round(rootOrigin.y);
            }
            if (size) {
                target.width = std::round(size->width);
                target.height = std::round(size->height);
            }
            // A remembered frame may miss a move whose report is still on its way: from memory, the
            // request goes out even when it seems to change nothing, and the frame it starts from is
            // read just behind it.
            if (target == before && !fromMemory) return true;
            const std::array<long, 4> ask{
                long(target.x + frame->left + frame->border), long(target.y + frame->top + frame->border),
                long(target.width - frame->left - frame->right - 2 * frame->border),
                long(target.height - frame->top - frame->bottom - 2 * frame->border)};
            if (ask[2] < 1 || ask[3] < 1) return false;
            // Asked once already: the window manager placed it elsewhere on purpose (a screen edge,
            // size hints), and that is what it applied.
            if (ask == lastAsk) return true;
            lastAsk = ask;
            // Only the fields flagged are sent: a move leaves the size to the window manager.
            long flags = staticGravity | sourcePager << 12;
            if (origin) flags |= moveResizeX | moveResizeY;
            if (size) flags |= moveResizeWidth | moveResizeHeight;
            countBeforeRequest = memory_.changeCount();
            send(window, reads_.level()[L::moveResizeWindow],
                 {flags, origin ? ask[0] : 0, origin ? ask[1] : 0, size ? ask[2] : 0, size ? ask[3] : 0});
            // The server answers this read before the window manager gets to act on the request.
            if (fromMemory) {
                const auto sent = reads_.outerFrame(window);
                if (!sent) return false;
                before = sent->rootFrame;
                if (!origin) target.x = before.x, target.y = before.y;
                if (!size) target.width = before.width, target.height = before.height;
                if (target == before) return true;
            }
        }
        // Done when the frame is the one asked for; a frame changed otherwise is looked at again once
        // it has settled.
        std::optional<Clock::time_point> changedAt;
        const bool applied = waitFor(
            deadline,
            [&] {
                const auto at = memory_.generationsOf(window);
                const auto frame = reads_.outerFrame(window);
                if (at) memory_.rememberFrame(window, *at, frame);
                if (!frame || frame->rootFrame == target) return true;
                if (frame->rootFrame == before) return false;
                if (!changedAt) changedAt = Clock::now();
                return Clock::now() - *changedAt >= settleAfterChange;
            },
            countBeforeRequest);
        if (!applied) return false;
    }
    return true;
}

}  // namespace tavlin::x11::ax
