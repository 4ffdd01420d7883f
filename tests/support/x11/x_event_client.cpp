#include "tests/support/x11/x_event_client.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/x11/x11_connection.h"
#include "tests/support/x11/x_input_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon.h>

namespace tavlin {

std::string describe(const XInputRecord& record) {
    using Kind = XInputRecord::Kind;
    switch (record.kind) {
        case Kind::buttonPress:
        case Kind::buttonRelease:
            return std::string(record.kind == Kind::buttonPress ? "PRESS " : "RELEASE ") +
                   std::to_string(record.detail) + " at " + std::to_string(record.rootX) + "," +
                   std::to_string(record.rootY);
        case Kind::keyPress:
            return "KEY_PRESS " + std::to_string(record.detail);
        case Kind::keyRelease:
            return "KEY_RELEASE " + std::to_string(record.detail);
    }
    return "?";
}

struct XEventClient::Impl {
    std::unique_ptr<x11::Connection> connection;
    ::Window window = 0;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<XInputRecord> records;
    bool mapped = false;
    bool focused = false;
    std::unique_ptr<x11::EventPump> pump;

    static XInputRecord inputRecord(XInputRecord::Kind kind, unsigned detail, unsigned state, int rootX,
                                    int rootY) {
        XInputRecord record;
        record.kind = kind;
        record.detail = detail;
        record.state = state;
        record.rootX = rootX;
        record.rootY = rootY;
        return record;
    }

    // The key's symbols as the server has them now: Xlib's cached copy would lag behind a remap.
    void readKey(XInputRecord& record) {
        int width = 0;
        KeySym* syms = XGetKeyboardMapping(connection->display(), KeyCode(record.detail), 1, &width);
        if (!syms) return;
        record.keysym = width > 0 ? syms[0] : NoSymbol;
        KeySym typed = record.keysym;
        if ((record.state & ShiftMask) && width > 1 && syms[1] != NoSymbol) typed = syms[1];
        XFree(syms);
        char utf8[16] = {};
        if (typed != NoSymbol && xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(typed), utf8, sizeof utf8) > 0)
            record.text = utf8;
    }

    void handle(XEvent& event) {
        std::optional<XInputRecord> record;
        switch (event.type) {
            case ButtonPress:
            case ButtonRelease:
                record = inputRecord(event.type == ButtonPress ? XInputRecord::Kind::buttonPress
                                                               : XInputRecord::Kind::buttonRelease,
                                     event.xbutton.button, event.xbutton.state, event.xbutton.x_root,
                                     event.xbutton.y_root);
                break;
            case KeyPress:
            case KeyRelease:
                record = inputRecord(
                    event.type == KeyPress ? XInputRecord::Kind::keyPress : XInputRecord::Kind::keyRelease,
                    event.xkey.keycode, event.xkey.state, event.xkey.x_root, event.xkey.y_root);
                readKey(*record);
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case MapNotify:
                // Focus can be given once the window is viewable.
                XSetInputFocus(connection->display(), window, RevertToPointerRoot, CurrentTime);
                XFlush(connection->display());
                break;
            default:
                break;
        }
        std::lock_guard lock(mutex);
        if (record) records.push_back(*record);
        if (event.type == MapNotify) mapped = true;
        if (event.type == FocusIn) focused = true;
        changed.notify_all();
    }
};

XEventClient::XEventClient(Rect rootArea) : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("test client");
    if (!impl_->connection) {
        error_ = "no X display (run the x11 tests under scripts/test-env.sh)";
        return;
    }
    {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->window = mapInputWindow(*impl_->connection, rootArea,
                                       ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                                           StructureNotifyMask | FocusChangeMask);
    }
    Impl* impl = impl_.get();
    impl_->pump =
        std::make_unique<x11::EventPump>(*impl_->connection, [impl](XEvent& e) { impl->handle(e); });
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return impl_->mapped && impl_->focused; }))
        error_ = "the test window was not mapped and focused";
}

XEventClient::~XEventClient() {
    if (!impl_->connection) return;
    impl_->pump.reset();
    std::lock_guard lock(impl_->connection->mutex());
    XDestroyWindow(impl_->connection->display(), impl_->window);
    XSync(impl_->connection->display(), False);
}

uint32_t XEventClient::window() const {
    return static_cast<uint32_t>(impl_->window);
}

std::vector<XInputRecord> XEventClient::events() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

std::vector<std::string> XEventClient::lines() const {
    std::vector<std::string> lines;
    for (const XInputRecord& record : events()) lines.push_back(describe(record));
    return lines;
}

std::vector<XInputRecord> XEventClient::waitForEvents(size_t count, std::chrono::milliseconds guard) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, guard, [&] { return impl_->records.size() >= count; });
    return impl_->records;
}

std::string XEventClient::typedText() const {
    std::lock_guard lock(impl_->mutex);
    std::string text;
    for (const XInputRecord& record : impl_->records)
        if (record.kind == XInputRecord::Kind::keyPress) text += record.text;
    return text;
}

std::string XEventClient::waitForText(size_t length, std::chrono::milliseconds guard) {
    std::string text;
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, guard, [&] {
        text.clear();
        for (const XInputRecord& record : impl_->records)
            if (record.kind == XInputRecord::Kind::keyPress) text += record.text;
        return text.size() >= length;
    });
    return text;
}

void XEventClient::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

void XEventClient::setIdentity(int32_t pid, const std::string& instance, const std::string& className,
                               const std::optional<std::string>& applicationID,
                               const std::optional<std::string>& kdeDesktopFile) {
    if (!impl_->connection) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->connection->display();
        const long pidValue = pid;
        XChangeProperty(display, impl_->window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pidValue), 1);
        std::string wmClass = instance + '\0' + className + '\0';
        XChangeProperty(display, impl_->window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmClass.data()), int(wmClass.size()));
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const std::pair<const char*, const std::optional<std::string>*> hints[] = {
            {"_GTK_APPLICATION_ID", &applicationID}, {"_KDE_NET_WM_DESKTOP_FILE", &kdeDesktopFile}};
        for (const auto& [name, value] : hints) {
            const Atom atom = XInternAtom(display, name, False);
            if (*value) {
                XChangeProperty(display, impl_->window, atom, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>((*value)->data()),
                                int((*value)->size()));
            } else {
                XDeleteProperty(display, impl_->window, atom);
            }
        }
        XSync(display, False);
    }
    impl_->pump->wake();
}

}  // namespace tavlin
