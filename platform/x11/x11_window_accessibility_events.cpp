#include "platform/x11/x11_window_accessibility_events.h"

#include <set>
#include <vector>

#include "base/main_thread.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>

namespace tavlin::x11::ax {

namespace {

using A = EwmhAtoms;
using L = LevelAtoms;

}  // namespace

std::unique_ptr<WindowEvents> WindowEvents::open(const EwmhAtoms& atoms, const LevelAtoms& level,
                                                 WindowMemory& memory,
                                                 std::shared_ptr<MainThreadDispatcher> mainThread) {
    auto connection = Connection::open("accessibility");
    if (!connection) return nullptr;
    return std::unique_ptr<WindowEvents>(
        new WindowEvents(std::move(connection), atoms, level, memory, std::move(mainThread)));
}

WindowEvents::WindowEvents(std::unique_ptr<Connection> connection, const EwmhAtoms& atoms,
                           const LevelAtoms& level, WindowMemory& memory,
                           std::shared_ptr<MainThreadDispatcher> mainThread)
    : atoms_(atoms),
      level_(level),
      memory_(memory),
      mainThread_(std::move(mainThread)),
      connection_(std::move(connection)) {
    {
        std::lock_guard lock(connection_->mutex());
        XSelectInput(connection_->display(), connection_->root(), PropertyChangeMask);
        XFlush(connection_->display());
    }
    pump_ = std::make_unique<EventPump>(*connection_, [this](XEvent& event) { handle(event); });
}

WindowEvents::~WindowEvents() {
    pump_.reset();
}

uint64_t WindowEvents::subscribe(int32_t pid, AccessibilityNotifications::Callback callback) {
    const uint64_t id = registry_->add(
        [pid, callback = std::move(callback)](int32_t from, AccessibilityElement element, std::string name) {
            if (from == pid) callback(element, name);
        });
    {
        std::lock_guard lock(watchMutex_);
        subscriptions_.emplace(id, pid);
    }
    {
        std::lock_guard lock(connection_->mutex());
        listenToWatchedWindows();
    }
    pump_->wake();
    return id;
}

void WindowEvents::unsubscribe(uint64_t id) {
    {
        std::lock_guard lock(watchMutex_);
        subscriptions_.erase(id);
    }
    registry_->remove(id);
}

void WindowEvents::follow(::Window window) {
    {
        std::lock_guard lock(connection_->mutex());
        if (!followedWindows_.insert(window).second) return;
        bool selected = false;
        {
            ErrorTrap trap;
            XSelectInput(connection_->display(), window, eventMaskOf(window));
            XSync(connection_->display(), False);
            selected = trap.firstError() == 0;
        }
        if (selected) {
            memory_.follow(window);
        } else {
            // Gone already (or refused): nothing reports its changes, so nothing is kept of it.
            followedWindows_.erase(window);
        }
    }
    pump_->wake();
}

bool WindowEvents::isWatched(int32_t pid) {
    std::lock_guard lock(watchMutex_);
    for (const auto& entry : subscriptions_)
        if (entry.second == pid) return true;
    return false;
}

void WindowEvents::post(int32_t pid, AccessibilityElement element, const char* notification) {
    auto dispatcher = mainThread_ ? mainThread_ : MainThread::installed();
    if (!dispatcher) return;
    std::weak_ptr<Registry> weak = registry_;
    dispatcher->post([weak, pid, element, name = std::string(notification)] {
        if (auto r = weak.lock()) r->notify(pid, element, name);
    });
}

long WindowEvents::eventMaskOf(::Window window) const {
    return PropertyChangeMask | (followedWindows_.count(window) ? StructureNotifyMask : 0);
}

void WindowEvents::unfollow(::Window window) {
    followedWindows_.erase(window);
    memory_.unfollow(window);
}

void WindowEvents::countFollowed(const XEvent& event) {
    const ::Window window = event.xany.window;
    if (!followedWindows_.count(window)) return;
    switch (event.type) {
        case PropertyNotify:
            return memory_.countChange(window, true, false);
        case ConfigureNotify:
        case GravityNotify:
            return memory_.countChange(window, false, true);
        case MapNotify:
        case UnmapNotify:
        case ReparentNotify:
            return memory_.countChange(window, true, true);
        case DestroyNotify:
            memory_.countChange(window, true, true);
            return unfollow(window);
        default:
            return;
    }
}

void WindowEvents::listenToWatchedWindows() {
    ::Display* d = connection_->display();
    for (::Window window : stackingFrontToBack(d, connection_->root(), atoms_)) {
        if (window > windowMask || windowPIDs_.count(window)) continue;
        const auto pid = ownerOf(d, window, atoms_);
        if (!pid || !isWatched(*pid)) continue;
        windowPIDs_.emplace(window, *pid);
        XSelectInput(d, window, eventMaskOf(window));
    }
    XFlush(d);
}

void WindowEvents::handle(XEvent& event) {
    countFollowed(event);
    if (event.type != PropertyNotify) return;
    const Atom atom = event.xproperty.atom;
    ::Display* d = connection_->display();
    if (event.xproperty.window == connection_->root()) {
        if (atom == atoms_[A::clientListStacking] || atom == level_[L::clientList]) {
            // Forget windows that left the list, then listen to new ones.
            std::set<::Window> listed;
            for (::Window window : stackingFrontToBack(d, connection_->root(), atoms_)) listed.insert(window);
            std::erase_if(windowPIDs_, [&](const auto& entry) { return !listed.count(entry.first); });
            std::vector<::Window> gone;
            for (::Window window : followedWindows_)
                if (!listed.count(window)) gone.push_back(window);
            for (::Window window : gone) unfollow(window);
            listenToWatchedWindows();
        } else if (atom == atoms_[A::activeWindow]) {
            const auto active =
                activeOf(readProperty(d, connection_->root(), atoms_[A::activeWindow], 1, XA_WINDOW));
            if (!active || *active > windowMask) return;
            const auto pid = ownerOf(d, *active, atoms_);
            if (!pid || !isWatched(*pid)) return;
            const AccessibilityElement window = windowElement(*pid, *active);
            post(*pid, window, "AXFocusedWindowChanged");
            post(*pid, window, "AXMainWindowChanged");
        }
        return;
    }
    if (atom != atoms_[A::wmName] && atom != XA_WM_NAME) return;
    const auto found = windowPIDs_.find(event.xproperty.window);
    if (found == windowPIDs_.end() || !isWatched(found->second)) return;
    post(found->second, windowElement(found->second, found->first), "AXTitleChanged");
}

}  // namespace tavlin::x11::ax
