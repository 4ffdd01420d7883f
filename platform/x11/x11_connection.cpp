#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_threads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/logger.h"

namespace tavlin::x11 {

namespace {

thread_local int* trappedError = nullptr;

// Xlib's default handler ends the process on any protocol error, such as a request about a window that
// has just gone away. A refused request only loses its own effect.
int logProtocolError(::Display*, XErrorEvent* error) {
    if (trappedError && *trappedError == 0) *trappedError = error->error_code;
    logFor("platform")
        .debug("X protocol error " + std::to_string(error->error_code) + " on request " +
               std::to_string(error->request_code) + "." + std::to_string(error->minor_code));
    return 0;
}

std::mutex displayGoneMutex;
std::function<void()> displayGoneHandler;

std::function<void()> currentDisplayGoneHandler() {
    std::lock_guard lock(displayGoneMutex);
    return displayGoneHandler;
}

}  // namespace

void setDisplayGoneHandler(std::function<void()> handler) {
    std::lock_guard lock(displayGoneMutex);
    displayGoneHandler = std::move(handler);
}

bool prepareThreads() {
    static const bool ready = XInitThreads() != 0;
    return ready;
}

ErrorTrap::ErrorTrap() : outer_(trappedError) {
    trappedError = &first_;
}

ErrorTrap::~ErrorTrap() {
    trappedError = outer_;
}

std::unique_ptr<Connection> Connection::open(std::string_view who, std::function<void()> displayGone) {
    const bool threadsReady = prepareThreads();
    // The handler is the process's one. It goes in with the first backend's connection, after the
    // toolkit, opening its display, set its own that drops every error.
    static std::once_flag handlerInstalled;
    if (threadsReady) std::call_once(handlerInstalled, [] { XSetErrorHandler(logProtocolError); });
    const char* name = std::getenv("DISPLAY");
    ::Display* display = threadsReady && name && *name ? XOpenDisplay(name) : nullptr;
    if (!display) {
        // Every X11 backend asks; one line tells.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            logFor("platform").error(std::string(who) + ": no X display to connect to (DISPLAY " +
                                     (name && *name ? "cannot be opened" : "is not set") +
                                     "); the X11 backends are unavailable");
        }
        return nullptr;
    }
    if (!displayGone) displayGone = currentDisplayGoneHandler();
    return std::unique_ptr<Connection>(new Connection(display, std::move(displayGone)));
}

Connection::Connection(::Display* display, std::function<void()> displayGone)
    : display_(display), displayGone_(std::move(displayGone)), root_(DefaultRootWindow(display)) {
    if (displayGone_) XSetIOErrorExitHandler(display_, &Connection::displayLost, this);
}

void Connection::reportDisplayGone() {
    if (displayGone_) displayGone_();
}

void Connection::displayLost(::Display*, void* connection) {
    logFor("platform").error("the X server went away");
    static_cast<Connection*>(connection)->displayGone_();
    // Returning would hand the broken connection back to a backend holding its lock; this thread
    // waits for the orderly stop to end the process instead.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

Connection::~Connection() {
    XCloseDisplay(display_);
}

EventPump::EventPump(Connection& connection, std::function<void(XEvent&)> handler)
    : connection_(connection), handler_(std::move(handler)), wakeFD_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

EventPump::~EventPump() {
    {
        std::lock_guard lock(connection_.mutex());
        stopping_ = true;
    }
    wake();
    thread_.join();
    if (wakeFD_ >= 0) ::close(wakeFD_);
}

void EventPump::wake() {
    if (wakeFD_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFD_, &one, sizeof one);
}

void EventPump::run() {
    const int xFD = ConnectionNumber(connection_.display());
    for (;;) {
        {
            std::lock_guard lock(connection_.mutex());
            if (stopping_) return;
            while (XPending(connection_.display()) > 0) {
                XEvent event;
                XNextEvent(connection_.display(), &event);
                handler_(event);
            }
        }
        pollfd fds[2] = {{xFD, POLLIN, 0}, {wakeFD_, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFD_ >= 0 ? 2 : 1, wakeFD_ >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            // The server went away: said here, as no request of this connection may ever find out.
            connection_.reportDisplayGone();
            return;
        }
        if (wakeFD_ >= 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            [[maybe_unused]] const ssize_t got = ::read(wakeFD_, &count, sizeof count);
        }
    }
}

}  // namespace tavlin::x11
