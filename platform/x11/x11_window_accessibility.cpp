#include "platform/x11/x11_window_accessibility.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/main_thread.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_accessibility_events.h"
#include "platform/x11/x11_window_accessibility_ids.h"
#include "platform/x11/x11_window_accessibility_memory.h"
#include "platform/x11/x11_window_accessibility_reads.h"
#include "platform/x11/x11_window_accessibility_writes.h"

// The level's vocabulary: which attribute, action and value of an element comes from which read or
// write. The reads, the memory of followed windows, the writes and the event connection live in the
// x11_window_accessibility_*.h beside this file.

namespace tavlin {

using namespace x11::ax;

namespace {

using Clock = std::chrono::steady_clock;
using A = x11::EwmhAtoms;
using L = LevelAtoms;

// Trust is asked on every probe; the window manager seldom comes or goes.
constexpr auto trustLifetime = std::chrono::milliseconds(500);
// Elements keep their own time-outs; a caller that probes every window of a long session must not
// make the table grow without end.
constexpr size_t maxTimeouts = 4096;

std::optional<bool> boolValue(const AccessibilityValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    if (const double* d = std::get_if<double>(&value)) return *d != 0;
    return std::nullopt;
}

}  // namespace

struct X11WindowAccessibility::Impl {
    std::unique_ptr<x11::Connection> connection;
    std::shared_ptr<X11Displays> displays;
    // Reads and writes are there while a display is; events while their own connection opened too.
    std::optional<WindowReads> reads;
    WindowMemory memory;
    std::unique_ptr<WindowEvents> events;
    std::optional<WindowWrites> writes;

    std::mutex trustMutex;
    std::optional<Clock::time_point> trustCheckedAt;
    bool trusted = false;

    std::mutex timeoutMutex;
    std::unordered_map<uint64_t, double> timeouts;

    double timeoutOf(AccessibilityElement element) {
        std::lock_guard lock(timeoutMutex);
        const auto found = timeouts.find(element.id);
        return found == timeouts.end() ? Accessibility::defaultMessagingTimeout : found->second;
    }
    static Deadline deadlineAfter(double seconds) {
        return Clock::now() + MainThread::detail::timeoutDuration(seconds);
    }

    bool isTrusted() {
        if (!connection) return false;
        const auto now = Clock::now();
        {
            std::lock_guard lock(trustMutex);
            if (trustCheckedAt && now - *trustCheckedAt < trustLifetime) return trusted;
        }
        bool running = false;
        {
            std::lock_guard lock(connection->mutex());
            running = reads->windowManagerRunning();
        }
        std::lock_guard lock(trustMutex);
        trustCheckedAt = now;
        trusted = running;
        return running;
    }

    Point toGlobal(Point root) const { return displays ? displays->fromRoot(root) : root; }
    Point toRoot(Point global) const { return displays ? displays->toRoot(global) : global; }

    // A window with its frame as its AXPosition and AXSize read.
    std::optional<StackedWindow> stacked(int32_t pid, ::Window window, const x11::OuterFrame& outer) const {
        if (!encodable(pid, window)) return std::nullopt;
        const Rect& frame = outer.rootFrame;
        const Point origin = toGlobal({frame.x, frame.y});
        return StackedWindow{x11::ax::windowElement(pid, window), pid, {origin.x, origin.y, frame.width, frame.height}};
    }

    using Values = std::vector<std::optional<AccessibilityValue>>;

    Values applicationAttributes(int32_t pid, const std::vector<std::string>& names) {
        Values values(names.size());
        std::lock_guard lock(connection->mutex());
        // The process's windows are read once for all the names that need them.
        std::optional<ProcessWindows> process;
        const auto windows = [&]() -> const ProcessWindows& {
            if (!process) process = reads->processWindows(pid);
            return *process;
        };
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (name == "AXRole") {
                values[i] = std::string("AXApplication");
            } else if (name == "AXFocusedWindow" || name == "AXMainWindow") {
                if (const auto main = mainWindowOf(windows())) values[i] = x11::ax::windowElement(pid, *main);
            } else if (name == "AXWindows") {
                std::vector<AccessibilityElement> elements;
                for (::Window window : windowsOf(windows()))
                    elements.push_back(x11::ax::windowElement(pid, window));
                values[i] = std::move(elements);
            } else if (name == "AXFrontmost") {
                const auto active = reads->activeWindow();
                values[i] = active && reads->ownerOf(*active) == pid;
            }
        }
        return values;
    }

    Values windowAttributes(int32_t pid, ::Window window, const std::vector<std::string>& names) {
        unsigned facts = 0;
        for (const std::string& name : names) facts |= factsFor(name);
        Values values(names.size());
        std::lock_guard lock(connection->mutex());
        // One read answers them all; the owner is read with it, as ids of windows that went away may
        // come back for others.
        const WindowFacts read = memory.readAndRemember(*reads, window, facts);
        if (read.owner != pid) return values;
        for (size_t i = 0; i < names.size(); ++i) values[i] = windowValue(read, pid, window, names[i]);
        return values;
    }

    std::optional<AccessibilityValue> windowValue(const WindowFacts& facts, int32_t pid, ::Window window,
                                                  const std::string& name) {
        if (name == "AXRole") return std::string("AXWindow");
        if (name == "AXSubrole") {
            if (isDialog(facts)) return std::string("AXDialog");
            if (facts.kind == x11::WindowKind::normal) return std::string("AXStandardWindow");
            if (facts.kind == x11::WindowKind::floating) return std::string("AXFloatingWindow");
            return std::string("AXUnknown");
        }
        if (name == "AXTitle") return facts.title;
        if (name == "AXPosition" || name == "AXSize") {
            if (!facts.frame) return std::nullopt;
            const Rect& frame = facts.frame->rootFrame;
            if (name == "AXSize") return Size{frame.width, frame.height};
            return toGlobal({frame.x, frame.y});
        }
        if (name == "AXMinimized") return contains(facts.states, reads->atoms()[A::stateHidden]);
        if (name == "AXFullScreen") return contains(facts.states, reads->level()[L::stateFullScreen]);
        if (name == "AXFocused") return facts.active == window;
        if (name == "AXMain") return reads->mainWindowOf(pid) == window;
        if (const auto button = buttonNamed(name)) {
            if (!reads->hasButton(facts, *button)) return std::nullopt;
            return AccessibilityElement{encode(Kind::button, pid, window, *button)};
        }
        return std::nullopt;
    }

    std::optional<AccessibilityValue> buttonAttribute(const Decoded& d, const std::string& name) {
        std::lock_guard lock(connection->mutex());
        const WindowFacts facts = reads->read(d.window, actionsFact);
        if (facts.owner != d.pid || !reads->hasButton(facts, d.button)) return std::nullopt;
        if (name == "AXRole") return std::string("AXButton");
        if (name == "AXSubrole") return std::string(buttonName(d.button));
        if (name == "AXEnabled") return true;
        return std::nullopt;
    }

    bool setWindowAttribute(const Decoded& d, AccessibilityElement element, const std::string& name,
                            const AccessibilityValue& value) {
        const auto deadline = deadlineAfter(timeoutOf(element));
        const ::Window window = d.window;
        if (name == "AXPosition" || name == "AXSize") {
            const Point* origin = std::get_if<Point>(&value);
            const Size* size = std::get_if<Size>(&value);
            if (name == "AXPosition" ? !origin || !std::isfinite(origin->x) || !std::isfinite(origin->y)
                                     : !size || !std::isfinite(size->width) || !std::isfinite(size->height))
                return false;
            // The owner, what may be done, the state and the frame, in one round trip; while a window
            // is dragged, as the reads that confirmed the last write found them, unless the server
            // reported a change of it since.
            constexpr unsigned needed = actionsFact | statesFact | frameFact;
            WindowFacts facts;
            bool recalled = false;
            if (auto known = memory.recall(window, needed)) {
                facts = std::move(*known);
                recalled = true;
            } else {
                std::lock_guard lock(connection->mutex());
                facts = memory.readAndRemember(*reads, window, needed);
            }
            if (facts.owner != d.pid || !(origin ? reads->canMove(facts) : reads->canResize(facts)))
                return false;
            return writes->setFrame(window, facts, recalled,
                                    origin ? std::optional<Point>(*origin) : std::nullopt,
                                    size ? std::optional<Size>(*size) : std::nullopt, deadline);
        }
        const auto on = boolValue(value);
        if (!on) return false;
        WindowFacts facts;
        {
            std::lock_guard lock(connection->mutex());
            facts = reads->read(window, actionsFact);
        }
        if (facts.owner != d.pid) return false;
        if (name == "AXMinimized" && !allows(facts, reads->level()[L::actionMinimize])) return false;
        if (name == "AXFullScreen" && !allows(facts, reads->level()[L::actionFullScreen])) return false;
        if (name == "AXMinimized") return writes->setMinimized(window, *on, deadline);
        if (name == "AXFullScreen")
            return writes->setStateFlag(window, reads->level()[L::stateFullScreen], *on, deadline);
        // Nothing can make a window stop being main or focused but another one taking over.
        if (name == "AXMain" || name == "AXFocused") return *on && writes->makeActive(window, deadline);
        return false;
    }

    bool press(const Decoded& d, Deadline deadline) {
        const ::Window window = d.window;
        {
            std::lock_guard lock(connection->mutex());
            const WindowFacts facts = reads->read(window, actionsFact);
            if (facts.owner != d.pid || !reads->hasButton(facts, d.button)) return false;
            // Whether the window closes is the client's affair, so the press is done once asked.
            if (d.button == Button::close) {
                writes->close(window);
                return true;
            }
        }
        switch (d.button) {
            case Button::minimize:
                return writes->setMinimized(window, true, deadline);
            case Button::fullScreen: {
                bool full = false;
                {
                    std::lock_guard lock(connection->mutex());
                    full = reads->hasState(window, reads->level()[L::stateFullScreen]);
                }
                return writes->setStateFlag(window, reads->level()[L::stateFullScreen], !full, deadline);
            }
            case Button::zoom: {
                const Atom vert = reads->level()[L::stateMaximizedVert],
                           horz = reads->level()[L::stateMaximizedHorz];
                bool maximized = false;
                {
                    std::lock_guard lock(connection->mutex());
                    const auto list = reads->states(window);
                    maximized = contains(list, vert) && contains(list, horz);
                }
                return writes->request(
                    window, deadline,
                    [&] { writes->changeState(window, maximized ? stateRemove : stateAdd, vert, horz); },
                    [&] {
                        const auto list = reads->states(window);
                        return (contains(list, vert) && contains(list, horz)) == !maximized;
                    });
            }
            default:
                return false;
        }
    }
};

X11WindowAccessibility::X11WindowAccessibility(std::shared_ptr<X11Displays> displays,
                                               std::shared_ptr<MainThreadDispatcher> mainThread)
    : impl_(std::make_unique<Impl>()) {
    impl_->displays = displays;
    impl_->connection = x11::Connection::open("accessibility");
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->reads.emplace(*impl_->connection);
    }
    impl_->events = WindowEvents::open(impl_->reads->atoms(), impl_->reads->level(), impl_->memory,
                                       std::move(mainThread));
    impl_->writes.emplace(*impl_->reads, impl_->memory, impl_->events.get(), std::move(displays));
}

X11WindowAccessibility::~X11WindowAccessibility() {
    impl_->events.reset();
}

std::optional<AccessibilityElement> X11WindowAccessibility::windowElement(int32_t pid, uint32_t window) {
    if (window == 0 || !encodable(pid, window)) return std::nullopt;
    return x11::ax::windowElement(pid, window);
}

bool X11WindowAccessibility::isTrusted() {
    return impl_->isTrusted();
}

std::optional<AccessibilityElement> X11WindowAccessibility::elementAtPoint(Point, double) {
    return std::nullopt;
}

std::optional<StackedWindow> X11WindowAccessibility::frontWindowAt(Point point) {
    if (!impl_->connection || !std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    std::optional<WindowReads::FrontWindow> found;
    {
        std::lock_guard lock(impl_->connection->mutex());
        found = impl_->reads->frontWindowAt(impl_->toRoot(point));
    }
    if (!found) return std::nullopt;
    return impl_->stacked(found->pid, found->window, found->frame);
}

std::optional<StackedWindow> X11WindowAccessibility::activeWindow() {
    if (!impl_->connection) return std::nullopt;
    std::optional<int32_t> pid;
    std::optional<::Window> active;
    std::optional<x11::OuterFrame> frame;
    {
        std::lock_guard lock(impl_->connection->mutex());
        active = impl_->reads->activeWindow();
        if (!active) return std::nullopt;
        pid = impl_->reads->ownerOf(*active);
        frame = impl_->reads->outerFrame(*active);
    }
    if (!pid || *pid <= 0 || !frame) return std::nullopt;
    return impl_->stacked(*pid, *active, *frame);
}

std::optional<AccessibilityElement> X11WindowAccessibility::applicationElement(int32_t pid) {
    if (!impl_->connection || !encodable(pid, 0)) return std::nullopt;
    return AccessibilityElement{encode(Kind::application, pid, 0)};
}

std::optional<int32_t> X11WindowAccessibility::pid(AccessibilityElement element) {
    const auto d = decode(element);
    if (!d) return std::nullopt;
    return d->pid;
}

void X11WindowAccessibility::setMessagingTimeout(AccessibilityElement element, double seconds) {
    if (!decode(element)) return;
    std::lock_guard lock(impl_->timeoutMutex);
    if (!(seconds > 0)) {
        impl_->timeouts.erase(element.id);
        return;
    }
    if (impl_->timeouts.size() >= maxTimeouts && !impl_->timeouts.count(element.id)) impl_->timeouts.clear();
    impl_->timeouts[element.id] = seconds;
}

std::optional<AccessibilityValue> X11WindowAccessibility::attribute(AccessibilityElement element,
                                                                    const std::string& name) {
    return attributes(element, {name}).front();
}

std::vector<std::optional<AccessibilityValue>> X11WindowAccessibility::attributes(
    AccessibilityElement element, const std::vector<std::string>& names) {
    const auto d = decode(element);
    if (!d || !impl_->isTrusted()) return Impl::Values(names.size());
    switch (d->kind) {
        case Kind::application:
            return impl_->applicationAttributes(d->pid, names);
        case Kind::window:
            return impl_->windowAttributes(d->pid, d->window, names);
        case Kind::button: {
            Impl::Values values;
            for (const std::string& name : names) values.push_back(impl_->buttonAttribute(*d, name));
            return values;
        }
    }
    return Impl::Values(names.size());
}

std::optional<AccessibilityValue> X11WindowAccessibility::parameterizedAttribute(AccessibilityElement,
                                                                                 const std::string&,
                                                                                 const AccessibilityValue&) {
    return std::nullopt;
}

bool X11WindowAccessibility::isAttributeSettable(AccessibilityElement element, const std::string& name) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::button || !impl_->isTrusted()) return false;
    if (d->kind == Kind::application) return name == "AXFrontmost";
    const WindowReads& reads = *impl_->reads;
    std::lock_guard lock(impl_->connection->mutex());
    const auto facts = reads.read(d->window, actionsFact);
    if (facts.owner != d->pid) return false;
    if (name == "AXPosition") return reads.canMove(facts);
    if (name == "AXSize") return reads.canResize(facts);
    if (name == "AXMinimized") return allows(facts, reads.level()[L::actionMinimize]);
    if (name == "AXFullScreen") return allows(facts, reads.level()[L::actionFullScreen]);
    return name == "AXMain" || name == "AXFocused";
}

bool X11WindowAccessibility::setAttribute(AccessibilityElement element, const std::string& name,
                                          const AccessibilityValue& value) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::button || !impl_->isTrusted()) return false;
    if (d->kind == Kind::window) return impl_->setWindowAttribute(*d, element, name, value);
    // Only being brought to the front can be asked of an application.
    if (name != "AXFrontmost" || boolValue(value) != true) return false;
    const WindowReads& reads = *impl_->reads;
    std::optional<::Window> window;
    {
        std::lock_guard lock(impl_->connection->mutex());
        window = reads.windowToActivate(d->pid);
    }
    if (!window) return false;
    const int32_t pid = d->pid;
    WindowWrites& writes = *impl_->writes;
    return writes.request(
        *window, Impl::deadlineAfter(impl_->timeoutOf(element)), [&] { writes.activate(*window); },
        [&] {
            const auto active = reads.activeWindow();
            return active && reads.ownerOf(*active) == pid;
        });
}

std::vector<std::string> X11WindowAccessibility::actionNames(AccessibilityElement element) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::application || !impl_->isTrusted()) return {};
    const WindowReads& reads = *impl_->reads;
    std::lock_guard lock(impl_->connection->mutex());
    const auto facts = reads.read(d->window, d->kind == Kind::window ? 0u : unsigned(actionsFact));
    if (facts.owner != d->pid) return {};
    if (d->kind == Kind::window) return {"AXRaise"};
    if (!reads.hasButton(facts, d->button)) return {};
    return {"AXPress"};
}

bool X11WindowAccessibility::performAction(AccessibilityElement element, const std::string& name) {
    const auto d = decode(element);
    if (!d || d->kind == Kind::application || !impl_->isTrusted()) return false;
    const auto deadline = Impl::deadlineAfter(impl_->timeoutOf(element));
    if (d->kind == Kind::window) {
        if (name != "AXRaise") return false;
        {
            std::lock_guard lock(impl_->connection->mutex());
            if (!impl_->reads->owns(d->pid, d->window)) return false;
        }
        return impl_->writes->makeActive(d->window, deadline);
    }
    if (name != "AXPress") return false;
    return impl_->press(*d, deadline);
}

uint64_t X11WindowAccessibility::subscribe(int32_t pid, Callback callback) {
    if (!impl_->events || !encodable(pid, 0) || !callback) return 0;
    return impl_->events->subscribe(pid, std::move(callback));
}

void X11WindowAccessibility::unsubscribe(uint64_t id) {
    // Without an event connection no subscription was made.
    if (id == 0 || !impl_->events) return;
    impl_->events->unsubscribe(id);
}

}  // namespace tavlin
