#include "platform/x11/x11_displays.h"

#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/logger.h"
#include "platform/observer_registry.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_display_configuration.h"

#include <X11/extensions/Xrandr.h>

namespace tavlin {

namespace {

// Monitors in root coordinates, the primary one first.
struct RootLayout {
    std::vector<DisplayInfo> monitors;
};

RootLayout readLayout(x11::Connection& connection, bool haveRandR) {
    std::lock_guard lock(connection.mutex());
    ::Display* display = connection.display();
    RootLayout layout;
    int count = 0;
    XRRMonitorInfo* monitors = haveRandR ? XRRGetMonitors(display, connection.root(), True, &count) : nullptr;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        DisplayInfo info;
        info.id = static_cast<uint32_t>(m.name);
        if (char* name = m.name != 0 ? XGetAtomName(display, m.name) : nullptr) {
            info.name = name;
            XFree(name);
        }
        info.bounds = {double(m.x), double(m.y), double(m.width), double(m.height)};
        info.isMain = m.primary != 0;
        layout.monitors.push_back(std::move(info));
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (layout.monitors.empty()) {
        // No RandR monitors: the whole screen is the one display.
        const int screen = DefaultScreen(display);
        layout.monitors.push_back(
            {0,
             "screen",
             {0, 0, double(DisplayWidth(display, screen)), double(DisplayHeight(display, screen))},
             true});
    }
    // Without a primary monitor the first one holds the origin; the main display comes first.
    size_t main = 0;
    for (size_t i = 0; i < layout.monitors.size(); ++i) {
        if (layout.monitors[i].isMain) {
            main = i;
            break;
        }
    }
    for (size_t i = 0; i < layout.monitors.size(); ++i) layout.monitors[i].isMain = i == main;
    if (main != 0) std::swap(layout.monitors[0], layout.monitors[main]);
    return layout;
}

}  // namespace

struct X11Displays::Impl {
    std::unique_ptr<x11::Connection> queries;
    std::unique_ptr<x11::Connection> events;
    bool haveRandR = false;
    Atom compositorSelection = 0;
    Guarded<Point> origin;  // root position of the global origin
    ObserverRegistry<> observers;
    std::unique_ptr<x11::EventPump> pump;  // last: it stops before the rest goes

    std::vector<DisplayInfo> read() {
        if (!queries) return {};
        RootLayout layout = readLayout(*queries, haveRandR);
        const Point o{layout.monitors.front().bounds.x, layout.monitors.front().bounds.y};
        origin.withLock([&](Point& p) { p = o; });
        for (DisplayInfo& d : layout.monitors) {
            d.bounds.x -= o.x;
            d.bounds.y -= o.y;
        }
        return std::move(layout.monitors);
    }
};

X11Displays::X11Displays() : impl_(std::make_unique<Impl>()) {
    impl_->queries = x11::Connection::open("displays");
    if (!impl_->queries) return;
    int eventBase = 0, errorBase = 0, fixesBase = 0;
    {
        std::lock_guard lock(impl_->queries->mutex());
        int major = 0, minor = 0;
        impl_->haveRandR = XRRQueryExtension(impl_->queries->display(), &eventBase, &errorBase) &&
                           XRRQueryVersion(impl_->queries->display(), &major, &minor) &&
                           (major > 1 || (major == 1 && minor >= 5));
    }
    {
        std::lock_guard lock(impl_->queries->mutex());
        ::Display* display = impl_->queries->display();
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        impl_->compositorSelection = XInternAtom(display, name.c_str(), False);
    }
    if (!impl_->haveRandR)
        logFor("platform").notice("displays: no XRandR 1.5 monitors; the screen is one display");
    impl_->read();

    impl_->events = x11::Connection::open("displays");
    if (!impl_->events) return;
    {
        std::lock_guard lock(impl_->events->mutex());
        ::Display* display = impl_->events->display();
        // A monitor change resizes or reconfigures the root window; output and CRTC changes come as
        // RandR events.
        XSelectInput(display, impl_->events->root(), StructureNotifyMask);
        if (impl_->haveRandR) {
            XRRSelectInput(display, impl_->events->root(),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
        int fixesError = 0;
        if (XFixesQueryExtension(display, &fixesBase, &fixesError)) {
            int fixesMajor = 0, fixesMinor = 0;
            XFixesQueryVersion(display, &fixesMajor, &fixesMinor);
            XFixesSelectSelectionInput(display, impl_->events->root(), impl_->compositorSelection,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        } else {
            fixesBase = -1000;
        }
        XFlush(display);
    }
    Impl* impl = impl_.get();
    const int randrBase = eventBase;
    impl_->pump = std::make_unique<x11::EventPump>(*impl_->events, [impl, randrBase, fixesBase](XEvent& event) {
        if (event.type == randrBase + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
        if (event.type == fixesBase + XFixesSelectionNotify) {
            impl->observers.notify();
            return;
        }
        if (event.type != ConfigureNotify && event.type != randrBase + RRScreenChangeNotify &&
            event.type != randrBase + RRNotify)
            return;
        impl->read();
        impl->observers.notify();
    });
}

X11Displays::~X11Displays() {
    impl_->pump.reset();
}

bool X11Displays::available() const {
    return impl_->queries != nullptr;
}

std::vector<DisplayInfo> X11Displays::activeDisplays() {
    return impl_->read();
}

std::optional<DisplayInfo> X11Displays::mainDisplay() {
    std::vector<DisplayInfo> displays = impl_->read();
    if (displays.empty()) return std::nullopt;
    return displays.front();
}

DisplayObserverID X11Displays::addChangeObserver(ChangeCallback callback) {
    return impl_->observers.add(std::move(callback));
}

void X11Displays::removeChangeObserver(DisplayObserverID id) {
    impl_->observers.remove(id);
}

bool X11Displays::compositing() {
    if (!impl_->queries) return false;
    std::lock_guard lock(impl_->queries->mutex());
    return XGetSelectionOwner(impl_->queries->display(), impl_->compositorSelection) != 0;
}

std::unique_ptr<DisplayConfiguration> X11Displays::beginConfiguration() {
    if (!impl_->queries || !impl_->haveRandR) return nullptr;
    return std::make_unique<x11::DisplayArrangement>(*impl_->queries);
}

Point X11Displays::toRoot(Point global) const {
    const Point o = impl_->origin.snapshot();
    return {global.x + o.x, global.y + o.y};
}

Point X11Displays::fromRoot(Point root) const {
    const Point o = impl_->origin.snapshot();
    return {root.x - o.x, root.y - o.y};
}

}  // namespace tavlin
