#include "tests/support/x11/x_managed_window.h"

#include <condition_variable>
#include <mutex>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavlin {

struct XManagedWindow::Impl {
    std::unique_ptr<x11::Connection> connection;
    ::Window window = 0;
    Atom protocols = 0, deleteWindow = 0;
    bool honourDelete = true;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool mapped = false;
    bool destroyed = false;
    int deleteRequests = 0;
    std::unique_ptr<x11::EventPump> pump;

    ::Display* display() const { return connection->display(); }
    Atom atom(const char* name) const { return XInternAtom(display(), name, False); }

    // Called with the connection's lock held.
    void handle(XEvent& event) {
        bool destroy = false;
        {
            std::lock_guard lock(mutex);
            if (event.type == MapNotify) mapped = true;
            if (event.type == UnmapNotify) mapped = false;
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                Atom(event.xclient.data.l[0]) == deleteWindow) {
                ++deleteRequests;
                destroy = honourDelete && !destroyed;
                if (destroy) destroyed = true;
            }
            changed.notify_all();
        }
        if (destroy) {
            XDestroyWindow(display(), window);
            XFlush(display());
        }
    }

    void setCardinals(const char* name, Atom type, const std::vector<long>& items) {
        XChangeProperty(display(), window, atom(name), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
    }
};

XManagedWindow::XManagedWindow(const ManagedWindowSpec& spec) : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("managed test window");
    if (!impl_->connection) {
        error_ = "no X display (run the tests under scripts/test-env.sh)";
        return;
    }
    impl_->honourDelete = spec.honourDelete;
    {
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->display();
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
        impl_->window = XCreateWindow(display, impl_->connection->root(), int(spec.area.x), int(spec.area.y),
                                      unsigned(spec.area.width), unsigned(spec.area.height), 0,
                                      CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
        impl_->protocols = impl_->atom("WM_PROTOCOLS");
        impl_->deleteWindow = impl_->atom("WM_DELETE_WINDOW");
        XSetWMProtocols(display, impl_->window, &impl_->deleteWindow, 1);

        XSizeHints* hints = XAllocSizeHints();
        // The requested position is the client's own: the window manager keeps it.
        hints->flags = USPosition | USSize;
        hints->x = int(spec.area.x);
        hints->y = int(spec.area.y);
        hints->width = int(spec.area.width);
        hints->height = int(spec.area.height);
        if (spec.minSize) {
            hints->flags |= PMinSize;
            hints->min_width = int(spec.minSize->width);
            hints->min_height = int(spec.minSize->height);
        }
        if (spec.maxSize) {
            hints->flags |= PMaxSize;
            hints->max_width = int(spec.maxSize->width);
            hints->max_height = int(spec.maxSize->height);
        }
        XSetWMNormalHints(display, impl_->window, hints);
        XFree(hints);

        XClassHint classHint{const_cast<char*>(spec.instance.c_str()),
                             const_cast<char*>(spec.className.c_str())};
        XSetClassHint(display, impl_->window, &classHint);
        if (spec.pid != 0) impl_->setCardinals("_NET_WM_PID", XA_CARDINAL, {long(spec.pid)});
        if (!spec.focusOnMap) impl_->setCardinals("_NET_WM_USER_TIME", XA_CARDINAL, {0});
        if (!spec.type.empty()) {
            const std::string typeName = "_NET_WM_WINDOW_TYPE_" + spec.type;
            impl_->setCardinals("_NET_WM_WINDOW_TYPE", XA_ATOM, {long(impl_->atom(typeName.c_str()))});
        }
        if (spec.strut) {
            const auto& s = *spec.strut;
            impl_->setCardinals("_NET_WM_STRUT", XA_CARDINAL, {s[0], s[1], s[2], s[3]});
        }
        if (spec.transientFor != 0) XSetTransientForHint(display, impl_->window, spec.transientFor);
        if (spec.keepAbove)
            impl_->setCardinals("_NET_WM_STATE", XA_ATOM, {long(impl_->atom("_NET_WM_STATE_ABOVE"))});
        XMapWindow(display, impl_->window);
        XSync(display, False);
    }
    if (!spec.title.empty()) setTitle(spec.title);
    Impl* impl = impl_.get();
    impl_->pump =
        std::make_unique<x11::EventPump>(*impl_->connection, [impl](XEvent& e) { impl->handle(e); });
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return impl_->mapped; }))
        error_ = "the managed test window was not mapped";
}

XManagedWindow::~XManagedWindow() {
    if (!impl_->connection) return;
    impl_->pump.reset();
    std::lock_guard lock(impl_->connection->mutex());
    if (!impl_->destroyed) XDestroyWindow(impl_->display(), impl_->window);
    XSync(impl_->display(), False);
}

uint32_t XManagedWindow::window() const {
    return static_cast<uint32_t>(impl_->window);
}

void XManagedWindow::setTitle(const std::string& title) {
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        XChangeProperty(impl_->display(), impl_->window, impl_->atom("_NET_WM_NAME"),
                        impl_->atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        XSync(impl_->display(), False);
    }
    if (impl_->pump) impl_->pump->wake();
}

void XManagedWindow::minimize() {
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        XIconifyWindow(impl_->display(), impl_->window, DefaultScreen(impl_->display()));
        XSync(impl_->display(), False);
    }
    impl_->pump->wake();
}

void XManagedWindow::moveToDesktop(unsigned long desktop) {
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        x11::sendRootMessage(impl_->display(), impl_->connection->root(), impl_->window,
                             impl_->atom("_NET_WM_DESKTOP"), {long(desktop), 2});
        XSync(impl_->display(), False);
    }
    impl_->pump->wake();
}

void XManagedWindow::setRawProperty(const std::string& name, const std::string& type,
                                    const std::vector<long>& items) {
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->setCardinals(name.c_str(), impl_->atom(type.c_str()), items);
        XSync(impl_->display(), False);
    }
    impl_->pump->wake();
}

void XManagedWindow::setRawProperty(const std::string& name, const std::string& type,
                                    const std::string& bytes) {
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        XChangeProperty(impl_->display(), impl_->window, impl_->atom(name.c_str()), impl_->atom(type.c_str()),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                        int(bytes.size()));
        XSync(impl_->display(), False);
    }
    impl_->pump->wake();
}

Rect XManagedWindow::serverFrame() {
    if (!impl_->connection) return {};
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, impl_->window, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(display, impl_->window, root, 0, 0, &rootX, &rootY, &child);
    long extents[4] = {0, 0, 0, 0};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, impl_->window, impl_->atom("_NET_FRAME_EXTENTS"), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
    }
    if (data) XFree(data);
    return {double(rootX - long(border) - extents[0]), double(rootY - long(border) - extents[2]),
            double(width + 2 * border + extents[0] + extents[1]),
            double(height + 2 * border + extents[2] + extents[3])};
}

void XManagedWindow::setAtoms(const std::string& name, const std::vector<std::string>& atoms) {
    if (!impl_->connection) return;
    std::vector<long> items;
    {
        std::lock_guard lock(impl_->connection->mutex());
        for (const std::string& atom : atoms) items.push_back(long(impl_->atom(atom.c_str())));
    }
    setRawProperty(name, "ATOM", items);
}

int XManagedWindow::deleteRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deleteRequests;
}

bool XManagedWindow::destroyed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->destroyed;
}

bool XManagedWindow::waitForDeleteRequests(int count, std::chrono::milliseconds guard) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, guard, [&] { return impl_->deleteRequests >= count; });
}

}  // namespace tavlin
