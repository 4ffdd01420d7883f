#include "platform/x11/x11_window_system.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "platform/x11/x11_client_scan.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>

namespace tavlin {

namespace {

using A = x11::EwmhAtoms;

constexpr unsigned long allDesktops = 0xFFFFFFFFul;
// Desktop counts and indexes beyond this are not believed.
constexpr unsigned long maxDesktops = 1024;
// How long a switch to a window's desktop is waited for, and how often it is looked at meanwhile. A
// window manager switches within milliseconds; the guard only ends the wait on one that refuses.
constexpr auto desktopSwitchGuard = std::chrono::seconds(1);
constexpr auto desktopSwitchPoll = std::chrono::milliseconds(2);

int layerOf(const x11::ClientRecord& client) {
    switch (client.kind) {
        case x11::WindowKind::desktop:
            return -1;
        case x11::WindowKind::dock:
            return 20;
        case x11::WindowKind::notification:
            return 23;
        case x11::WindowKind::popup:
            return 101;
        case x11::WindowKind::floating:
            return 3;
        case x11::WindowKind::normal:
        case x11::WindowKind::dialog:
            return client.keepAbove ? 3 : 0;
    }
    return 0;
}

Rect intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.minX(), b.minX());
    const double top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::min(a.maxY(), b.maxY());
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace

struct X11WindowSystem::Impl {
    std::unique_ptr<x11::Connection> connection;
    std::shared_ptr<X11Displays> displays;
    x11::EwmhAtoms atoms;
    x11::ApplicationNamer namer;

    ::Display* display() const { return connection->display(); }
    ::Window root() const { return connection->root(); }

    Rect toGlobal(Rect root) const {
        if (!displays) return root;
        const Point p = displays->fromRoot({root.x, root.y});
        return {p.x, p.y, root.width, root.height};
    }
    Rect toRoot(Rect global) const {
        if (!displays) return global;
        const Point p = displays->toRoot({global.x, global.y});
        return {p.x, p.y, global.width, global.height};
    }

    // Callers hold the connection's lock.
    bool managerRunning() const { return x11::windowManagerRunning(display(), root(), atoms); }
    std::optional<unsigned long> rootCardinal(A::Name name) const {
        return x11::cardinalProperty(display(), root(), atoms[name], XA_CARDINAL);
    }
    std::optional<unsigned long> current() const {
        const auto value = rootCardinal(A::currentDesktop);
        if (!value || *value >= maxDesktops) return std::nullopt;
        return value;
    }
    // A root property of the window manager's, when one runs.
    std::optional<unsigned long> managedRootCardinal(A::Name name) {
        if (!connection) return std::nullopt;
        std::lock_guard lock(connection->mutex());
        if (!managerRunning()) return std::nullopt;
        return name == A::currentDesktop ? current() : rootCardinal(name);
    }
    void request(A::Name name, std::initializer_list<long> data) {
        x11::sendRootMessage(display(), root(), root(), atoms[name], data);
    }
};

X11WindowSystem::X11WindowSystem(std::shared_ptr<X11Displays> displays) : impl_(std::make_unique<Impl>()) {
    impl_->displays = std::move(displays);
    impl_->connection = x11::Connection::open("window system");
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    impl_->atoms.intern(impl_->display());
}

X11WindowSystem::~X11WindowSystem() = default;

bool X11WindowSystem::available() const {
    if (!impl_->connection) return false;
    std::lock_guard lock(impl_->connection->mutex());
    return impl_->managerRunning();
}

std::vector<WindowInfo> X11WindowSystem::windowList(bool onScreenOnly, bool excludeDesktopElements) {
    if (!impl_->connection) return {};
    std::vector<x11::ClientRecord> clients;
    std::optional<unsigned long> current;
    {
        std::lock_guard lock(impl_->connection->mutex());
        if (!impl_->managerRunning()) return {};
        current = impl_->current();
        // Every window read in one pass; one that went away between the list and its reading is left out.
        clients = x11::readClients(impl_->display(), impl_->root(),
                                   x11::stackingFrontToBack(impl_->display(), impl_->root(), impl_->atoms),
                                   impl_->atoms);
    }

    // A process is named after its frontmost window the user works in, else its frontmost window.
    std::map<int32_t, const x11::ClientRecord*> namingWindow;
    for (const auto& client : clients) {
        if (client.identity.pid == 0) continue;
        auto [it, added] = namingWindow.emplace(client.identity.pid, &client);
        if (!added && x11::isRegularKind(client.kind) && !x11::isRegularKind(it->second->kind))
            it->second = &client;
    }
    std::map<int32_t, std::string> ownerNames;
    for (const auto& [pid, client] : namingWindow) ownerNames[pid] = impl_->namer.name(client->identity).name;

    std::vector<WindowInfo> list;
    list.reserve(clients.size());
    for (const auto& client : clients) {
        WindowInfo info;
        info.windowID = client.window;
        info.pid = client.identity.pid;
        if (info.pid != 0) info.ownerName = ownerNames[info.pid];
        info.title = client.title;
        info.alpha = client.alpha;
        info.frame = impl_->toGlobal(client.rootFrame);
        const bool onCurrentDesktop =
            !client.desktop || *client.desktop == allDesktops || !current || *client.desktop == *current;
        info.onScreen = client.mapped && !client.hidden && onCurrentDesktop;
        info.layer = layerOf(client);
        info.isDesktopElement = client.kind == x11::WindowKind::desktop;
        if (onScreenOnly && !info.onScreen) continue;
        if (excludeDesktopElements && info.isDesktopElement) continue;
        list.push_back(std::move(info));
    }
    return list;
}

std::optional<int> X11WindowSystem::desktopCount() {
    const auto count = impl_->managedRootCardinal(A::numberOfDesktops);
    if (!count || *count == 0 || *count > maxDesktops) return std::nullopt;
    return int(*count);
}

std::optional<int> X11WindowSystem::currentDesktop() {
    const auto current = impl_->managedRootCardinal(A::currentDesktop);
    if (!current) return std::nullopt;
    return int(*current);
}

bool X11WindowSystem::switchToDesktop(int index) {
    if (!impl_->connection || index < 0) return false;
    std::lock_guard lock(impl_->connection->mutex());
    if (!impl_->managerRunning()) return false;
    const auto count = impl_->rootCardinal(A::numberOfDesktops);
    if (!count || unsigned(index) >= *count) return false;
    impl_->request(A::currentDesktop, {index, CurrentTime});
    return true;
}

bool X11WindowSystem::showDesktopOfWindow(uint64_t windowID) {
    if (!impl_->connection || windowID == 0 || windowID > 0xFFFFFFFFu) return false;
    std::optional<unsigned long> desktop;
    {
        std::lock_guard lock(impl_->connection->mutex());
        if (!impl_->managerRunning()) return false;
        desktop = x11::cardinalProperty(impl_->display(), ::Window(windowID), impl_->atoms[A::wmDesktop],
                                        XA_CARDINAL);
        if (!x11::showDesktopOf(impl_->display(), impl_->root(), ::Window(windowID), impl_->atoms))
            return false;
    }
    // Returns once the window manager shows that desktop, as a window-level write returns once applied:
    // what the caller reads next must find the window's desktop, not the one before.
    const auto deadline = std::chrono::steady_clock::now() + desktopSwitchGuard;
    for (;;) {
        {
            std::lock_guard lock(impl_->connection->mutex());
            if (impl_->current() == desktop) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return true;
        std::this_thread::sleep_for(desktopSwitchPoll);
    }
}

std::optional<bool> X11WindowSystem::showingDesktop() {
    const auto showing = impl_->managedRootCardinal(A::showingDesktop);
    if (!showing) return std::nullopt;
    return *showing != 0;
}

bool X11WindowSystem::setShowingDesktop(bool showing) {
    if (!impl_->connection) return false;
    std::lock_guard lock(impl_->connection->mutex());
    if (!impl_->managerRunning()) return false;
    impl_->request(A::showingDesktop, {showing ? 1 : 0});
    return true;
}

std::optional<Rect> X11WindowSystem::visibleFrame(const Rect& monitor) {
    if (!impl_->connection || monitor.isEmpty()) return std::nullopt;
    const Rect rootMonitor = impl_->toRoot(monitor);
    std::optional<Rect> area;
    {
        std::lock_guard lock(impl_->connection->mutex());
        if (!impl_->managerRunning()) return std::nullopt;
        // Four cardinals per desktop: x, y, width, height.
        const unsigned long desktop = impl_->current().value_or(0);
        const auto values = x11::cardinalsProperty(impl_->display(), impl_->root(), impl_->atoms[A::workarea],
                                                   XA_CARDINAL, 4 * (desktop + 1));
        if (values) {
            const auto* w = values->data() + 4 * desktop;
            // Coordinates are signed on the wire.
            area = Rect{double(int32_t(uint32_t(w[0]))), double(int32_t(uint32_t(w[1]))), double(w[2]),
                        double(w[3])};
        }
    }
    if (!area || area->isEmpty()) return monitor;
    const Rect visible = intersection(rootMonitor, *area);
    if (visible.isEmpty()) return std::nullopt;
    return impl_->toGlobal(visible);
}

}  // namespace tavlin
