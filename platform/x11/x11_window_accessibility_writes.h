#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/geometry.h"
#include "platform/x11/x11_window_accessibility_events.h"
#include "platform/x11/x11_window_accessibility_memory.h"
#include "platform/x11/x11_window_accessibility_reads.h"

namespace tavlin {
class X11Displays;
}

namespace tavlin::x11::ax {

// When a write gives up waiting for the window manager.
using Deadline = std::chrono::steady_clock::time_point;

inline constexpr long stateRemove = 0, stateAdd = 1;

// Requests to the window manager and the waits until it has applied them. A request is made with the
// connection's lock held; what it may change is no longer remembered of the window: the reads that
// confirm it, and those after, find it afresh, whether or not the server's report of the change has
// come in yet.
class WindowWrites {
  public:
    // `events` is null when nothing follows the windows; then waits look after each poll interval.
    WindowWrites(const WindowReads& reads, WindowMemory& memory, WindowEvents* events,
                 std::shared_ptr<X11Displays> displays);

    // With the connection's lock held.
    void activate(::Window window);
    void changeState(::Window window, long action, Atom first, Atom second = 0);
    // The window manager asks the client (WM_DELETE_WINDOW); whether it closes is its own affair.
    void close(::Window window);

    // Sends a request about `window` (`ask`, under the lock), then waits for the window manager to
    // apply it (`applied`, under the lock). Reads of the window that ran meanwhile may have found it
    // half-way, so what they found is not kept.
    bool request(::Window window, Deadline deadline, const std::function<void()>& ask,
                 const std::function<bool()>& applied);

    bool setStateFlag(::Window window, Atom state, bool on, Deadline deadline);
    bool setMinimized(::Window window, bool minimized, Deadline deadline);
    bool makeActive(::Window window, Deadline deadline);
    // Moves and resizes the outer frame to the global origin and size given; `facts` holds the
    // window's states and frame as read just before, or as remembered when `recalled`. A maximised
    // window is restored first: a window manager keeps a maximised frame where it is.
    bool setFrame(::Window window, const WindowFacts& facts, bool recalled, std::optional<Point> origin,
                  std::optional<Size> size, Deadline deadline);

  private:
    ::Display* display() const { return reads_.display(); }
    ::Window root() const { return reads_.root(); }
    std::mutex& mutex() const { return reads_.connection().mutex(); }
    Point toRoot(Point global) const;

    void send(::Window window, Atom type, std::initializer_list<long> data);
    void minimize(::Window window);
    // Waits, without the connection's lock, until `done` (read under it) holds or the deadline
    // passes; true when it held. It looks again at each change of a followed window, else after a
    // poll interval. Given the change count read before a request went out, it first waits for a
    // change since then: a look just after the request finds it not yet applied, and its round trip
    // holds up the window manager applying it.
    bool waitFor(Deadline deadline, const std::function<bool()>& done,
                 std::optional<uint64_t> countBeforeRequest = std::nullopt);

    const WindowReads& reads_;
    WindowMemory& memory_;
    WindowEvents* events_;
    std::shared_ptr<X11Displays> displays_;
};

}  // namespace tavlin::x11::ax
