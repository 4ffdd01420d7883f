#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/accessibility_notifications.h"
#include "platform/observer_registry.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_accessibility_memory.h"
#include "platform/x11/x11_window_accessibility_reads.h"

namespace tavlin {
class MainThreadDispatcher;
}

namespace tavlin::x11::ax {

// The window level's event connection. It reports the renames and activations of the processes
// subscribed to, and follows the windows that writes wait on: their changes move their marks in the
// memory and wake the waiting writes.
class WindowEvents {
  public:
    // Nullptr when no connection can be opened. Reports go out on `mainThread` (the installed
    // main-thread dispatcher when none is given). `atoms`, `level` and `memory` outlive it.
    static std::unique_ptr<WindowEvents> open(const EwmhAtoms& atoms, const LevelAtoms& level,
                                              WindowMemory& memory,
                                              std::shared_ptr<MainThreadDispatcher> mainThread);
    // Stops the event thread first.
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    // AXFocusedWindowChanged and AXMainWindowChanged (the newly active window) when the active window
    // becomes one of the process's, AXTitleChanged (the window) when one of its windows is renamed.
    uint64_t subscribe(int32_t pid, AccessibilityNotifications::Callback callback);
    void unsubscribe(uint64_t id);

    // Makes the event connection report the window's moves and state changes to the writes waiting
    // on it; it keeps following it while the window is listed. A change that comes before the server
    // has taken this in is seen at the wait's next look. Once the server has taken it in, which this
    // waits for, what reads of the window find is remembered for the next write.
    void follow(::Window window);

  private:
    using Registry = ObserverRegistry<int32_t, AccessibilityElement, std::string>;

    WindowEvents(std::unique_ptr<Connection> connection, const EwmhAtoms& atoms, const LevelAtoms& level,
                 WindowMemory& memory, std::shared_ptr<MainThreadDispatcher> mainThread);

    // From the event connection's thread with its lock held.
    bool isWatched(int32_t pid);
    void post(int32_t pid, AccessibilityElement element, const char* notification);
    // What the event connection asks of a window: its property changes, and its moves while writes
    // follow it. Under the event connection's lock.
    long eventMaskOf(::Window window) const;
    // Stops following a window (gone, or no longer listed). Under the event connection's lock.
    void unfollow(::Window window);
    // Counts an event of a followed window. Under the event connection's lock.
    void countFollowed(const XEvent& event);
    // Listens to the renames of every window of the processes followed.
    void listenToWatchedWindows();
    void handle(XEvent& event);

    const EwmhAtoms& atoms_;
    const LevelAtoms& level_;
    WindowMemory& memory_;
    std::shared_ptr<MainThreadDispatcher> mainThread_;
    // Reports: the registry delivers on the main thread; `subscriptions` say which processes anyone
    // follows, and `windowPIDs` which of their windows the event connection listens to.
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
    std::mutex watchMutex_;
    std::map<uint64_t, int32_t> subscriptions_;         // under watchMutex_
    std::unordered_map<::Window, int32_t> windowPIDs_;  // under the event connection's lock
    // Windows whose moves and state changes the event connection follows for the writes waiting on
    // them (under its lock).
    std::unordered_set<::Window> followedWindows_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<EventPump> pump_;  // last: it stops before the rest goes
};

}  // namespace tavlin::x11::ax
