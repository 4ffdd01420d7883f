#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace tavlin::x11 {

// One Xlib connection to $DISPLAY with the lock that every use of it takes: a backend's callers come
// from several lanes, and Xlib requests on one connection must not interleave.
class Connection {
  public:
    // Nullptr when no display can be opened; `who` names the backend in the one log line that says so.
    // `displayGone` is called when the server goes away (the handler of setDisplayGoneHandler() when
    // none is given; without either, Xlib ends the process).
    static std::unique_ptr<Connection> open(std::string_view who, std::function<void()> displayGone = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::Display* display() const { return display_; }
    ::Window root() const { return root_; }
    std::mutex& mutex() { return mutex_; }
    // Tells the display-gone callback, if any, that the server went away (an event pump saw the
    // socket close). Returns; the callback may come again from a request that finds out too.
    void reportDisplayGone();

  private:
    Connection(::Display* display, std::function<void()> displayGone);
    static void displayLost(::Display* display, void* connection);

    ::Display* display_;
    std::function<void()> displayGone_;
    ::Window root_;
    std::mutex mutex_;
};

// Hands every event of a connection to a handler on a thread of its own until it is destroyed. The
// handler runs with the connection's lock held. Whoever else uses the connection calls wake()
// afterwards: its round trips may have queued events that the socket no longer shows.
class EventPump {
  public:
    EventPump(Connection& connection, std::function<void(XEvent&)> handler);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    void wake();

  private:
    void run();
    Connection& connection_;
    std::function<void(XEvent&)> handler_;
    int wakeFD_;
    bool stopping_ = false;  // under the connection's lock
    std::thread thread_;
};

// Keeps the code of the first protocol error that this thread's requests bring while it lives; the
// caller syncs before reading it.
class ErrorTrap {
  public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // 0 when none came.
    int firstError() const { return first_; }

  private:
    int first_ = 0;
    int* outer_;
};

// Key codes follow the Linux input numbering plus 8 on servers with evdev keymaps (every current one).
inline constexpr int evdevKeycodeOffset = 8;

}  // namespace tavlin::x11
