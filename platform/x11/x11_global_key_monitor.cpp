#include "platform/x11/x11_global_key_monitor.h"

#include <X11/extensions/XInput2.h>

#include "base/logger.h"
#include "platform/x11/x11_connection.h"

namespace tavlin {

struct X11GlobalKeyMonitor::Impl {
    std::unique_ptr<x11::Connection> connection;
    std::unique_ptr<x11::EventPump> pump;
    int opcode = 0;
    OnKeyPress callback;

    // With the connection's lock held.
    void handle(XEvent& event) {
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode) return;
        if (!XGetEventData(connection->display(), cookie)) return;
        if (cookie->evtype == XI_RawKeyPress) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            if (!(raw->flags & XIKeyRepeat) && callback) callback();
        }
        XFreeEventData(connection->display(), cookie);
    }
};

X11GlobalKeyMonitor::X11GlobalKeyMonitor() = default;

X11GlobalKeyMonitor::~X11GlobalKeyMonitor() { stop(); }

bool X11GlobalKeyMonitor::start(OnKeyPress callback) {
    std::lock_guard lock(mutex_);
    impl_.reset();
    auto impl = std::make_unique<Impl>();
    impl->connection = x11::Connection::open("global keys");
    if (!impl->connection) return false;
    ::Display* display = impl->connection->display();
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &impl->opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        logFor("platform").error("global keys: the X server has no XInput 2; key presses cannot be watched");
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, impl->connection->root(), &mask, 1);
    XSync(display, False);
    impl->callback = std::move(callback);
    Impl* raw = impl.get();
    impl->pump = std::make_unique<x11::EventPump>(*impl->connection, [raw](XEvent& e) { raw->handle(e); });
    impl_ = std::move(impl);
    return true;
}

void X11GlobalKeyMonitor::stop() {
    std::unique_ptr<Impl> impl;
    {
        std::lock_guard lock(mutex_);
        impl = std::move(impl_);
    }
    if (impl) impl->pump.reset();
}

}  // namespace tavlin
