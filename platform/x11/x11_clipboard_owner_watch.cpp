#include "platform/x11/x11_clipboard_owner_watch.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>

#include "base/logger.h"
#include "platform/x11/x11_connection.h"

namespace tavlin {

struct X11ClipboardOwnerWatch::Impl {
    std::unique_ptr<x11::Connection> connection;
    std::unique_ptr<x11::EventPump> pump;
    int eventBase = 0;
    std::atomic<int64_t> count{0};

    // With the connection's lock held.
    void handle(XEvent& event) {
        if (event.type == eventBase + XFixesSelectionNotify) count.fetch_add(1);
    }
};

X11ClipboardOwnerWatch::X11ClipboardOwnerWatch() : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("clipboard");
    if (!impl_->connection) return;
    ::Display* display = impl_->connection->display();
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XFixesQueryExtension(display, &impl_->eventBase, &errorBase) ||
        !XFixesQueryVersion(display, &major, &minor)) {
        logFor("platform")
            .error("clipboard: the X server has no XFixes; clipboard changes cannot be counted");
        impl_->connection.reset();
        return;
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XFixesSelectSelectionInput(display, impl_->connection->root(), clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(display, False);
    impl_->pump = std::make_unique<x11::EventPump>(
        *impl_->connection, [impl = impl_.get()](XEvent& event) { impl->handle(event); });
}

X11ClipboardOwnerWatch::~X11ClipboardOwnerWatch() {
    impl_->pump.reset();
}

bool X11ClipboardOwnerWatch::available() const {
    return impl_->connection != nullptr;
}

int64_t X11ClipboardOwnerWatch::countNow() {
    if (!impl_->connection) return impl_->count.load();
    {
        // The server sends every notification of changes it made before answering the round trip.
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->connection->display();
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            impl_->handle(event);
        }
    }
    return impl_->count.load();
}

}  // namespace tavlin
