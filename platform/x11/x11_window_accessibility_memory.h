#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/x11/x11_window_accessibility_reads.h"

namespace tavlin::x11::ax {

// Marks of a followed window that move at each change of its properties (any, with its mapping,
// reparenting and end) and of its geometry, as the server reports them to the event connection (its
// own configure events, and the synthetic ones a window manager sends when it moves the frame), and
// at each request of the level about it. They are drawn from one rising count, so a window followed
// again never meets an old mark.
struct Generations {
    uint64_t properties = 0, geometry = 0;
    bool operator==(const Generations&) const = default;
};

// What the level keeps of the windows the event connection follows: their marks, what the last reads
// of them found, and a count of their changes that wakes the writes waiting on one. Any thread; one
// lock, never held across a call out.
class WindowMemory {
  public:
    // Following a window begins (its marks move) and ends (everything kept of it goes).
    void follow(::Window window);
    void unfollow(::Window window);
    // A change the server reported: counted, and a followed window's marks move.
    void countChange(::Window window, bool properties, bool geometry);
    // What a request of the level may change is no longer known of the window (of its frame only,
    // with `frameOnly`).
    void forget(::Window window, bool frameOnly);

    // The generations of a followed window now; none for a window not followed (yet).
    std::optional<Generations> generationsOf(::Window window);
    // Keeps what a read of a followed window found; `at` is what generationsOf said before it began.
    void remember(::Window window, const Generations& at, unsigned facts, const WindowFacts& read);
    // Keeps a frame read on its own (without the owner).
    void rememberFrame(::Window window, const Generations& at, const std::optional<OuterFrame>& frame);
    // A read of a window, kept for the next write when the window is followed; with the reads'
    // connection lock held.
    WindowFacts readAndRemember(const WindowReads& reads, ::Window window, unsigned facts);
    // The owner and `facts` (allowed actions, states, frame) of a followed window as its last reads
    // found them, when neither the server reported a change of it nor the level asked for one since
    // those reads began. The server reports every property change and the end of the window (its id
    // may come back for another process's window only after that), and window managers send a
    // configure event for each move of the frame. A change made by another program counts once the
    // event connection has read it: what is recalled may be that much behind, as a read's answer is
    // by the time it is used. A frame write therefore takes the frame it starts from from a read made
    // just behind its request.
    std::optional<WindowFacts> recall(::Window window, unsigned facts);

    // The changes counted so far, and a wait until there are more than `seen` or `until` passes.
    uint64_t changeCount();
    void waitForChange(uint64_t seen, std::chrono::steady_clock::time_point until);

  private:
    // What the last reads of a followed window found of its owner, allowed actions and size hints,
    // states and frame, each part with the marks at which its read began: a part whose marks moved
    // since is not used.
    struct Remembered {
        WindowFacts facts;
        std::optional<uint64_t> ownerAt, actionsAt, statesAt;
        std::optional<Generations> frameAt;
    };

    // Moves the marks asked for, so nothing read before counts for them any more. Under mutex_.
    void markChange(Generations& g, bool properties, bool geometry);

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t changes_ = 0;
    uint64_t lastMark_ = 0;
    std::unordered_map<::Window, Generations> generations_;
    std::unordered_map<::Window, Remembered> remembered_;
};

}  // namespace tavlin::x11::ax
