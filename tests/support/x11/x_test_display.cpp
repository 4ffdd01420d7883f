#include "tests/support/x11/x_test_display.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_properties.h"
#include "tests/support/wait_until.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace tavlin {

struct XTestDisplay::Impl {
    std::unique_ptr<x11::Connection> connection;
    ::Window selectionWindow = 0;
    ::Display* display() const { return connection->display(); }
};

XTestDisplay::XTestDisplay() : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("test display");
    if (!impl_->connection) error_ = "no X display (run the x11 tests under scripts/test-env.sh)";
}

XTestDisplay::~XTestDisplay() {
    if (!impl_->connection || !impl_->selectionWindow) return;
    std::lock_guard lock(impl_->connection->mutex());
    XDestroyWindow(impl_->display(), impl_->selectionWindow);
    XSync(impl_->display(), False);
}

XPointerState XTestDisplay::pointer() {
    XPointerState state;
    if (!impl_->connection) return state;
    std::lock_guard lock(impl_->connection->mutex());
    ::Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    XQueryPointer(impl_->display(), impl_->connection->root(), &root, &child, &state.x, &state.y, &windowX,
                  &windowY, &state.mask);
    return state;
}

XPointerState XTestDisplay::waitForPointer(const std::function<bool(const XPointerState&)>& condition,
                                           std::chrono::milliseconds guard) {
    // Another client's input reaches the server on its own connection: poll the server's state.
    XPointerState state = pointer();
    waitUntil(
        [&] {
            state = pointer();
            return condition(state);
        },
        guard);
    return state;
}

void XTestDisplay::warp(int x, int y) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    XWarpPointer(impl_->display(), None, impl_->connection->root(), 0, 0, 0, 0, x, y);
    XSync(impl_->display(), False);
}

void XTestDisplay::setMonitors(const std::vector<VirtualMonitor>& monitors) {
    clearMonitors();
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    XRRScreenResources* resources = XRRGetScreenResources(display, impl_->connection->root());
    const RROutput output = resources && resources->noutput > 0 ? resources->outputs[0] : 0;
    if (resources) XRRFreeScreenResources(resources);
    bool first = true;
    for (const VirtualMonitor& m : monitors) {
        const bool takesOutput = first && output != 0;
        XRRMonitorInfo* info = XRRAllocateMonitor(display, takesOutput ? 1 : 0);
        info->name = XInternAtom(display, m.name.c_str(), False);
        info->primary = m.primary ? True : False;
        info->x = int(m.rootBounds.x);
        info->y = int(m.rootBounds.y);
        info->width = int(m.rootBounds.width);
        info->height = int(m.rootBounds.height);
        info->mwidth = info->width / 4;
        info->mheight = info->height / 4;
        if (takesOutput) info->outputs[0] = output;
        XRRSetMonitor(display, impl_->connection->root(), info);
        XRRFreeMonitors(info);
        first = false;
    }
    XSync(display, False);
}

void XTestDisplay::clearMonitors() {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, impl_->connection->root(), False, &count);
    for (int i = 0; i < count; ++i)
        if (!monitors[i].automatic) XRRDeleteMonitor(display, impl_->connection->root(), monitors[i].name);
    if (monitors) XRRFreeMonitors(monitors);
    XSync(display, False);
}

void XTestDisplay::releaseEverything() {
    if (!impl_->connection) return;
    const XPointerState state = pointer();
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    for (unsigned button = 1; button <= 5; ++button)
        if (state.held(button)) XTestFakeButtonEvent(display, button, False, CurrentTime);
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (unsigned code = 8; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

bool XTestDisplay::capsLocked() {
    if (!impl_->connection) return false;
    std::lock_guard lock(impl_->connection->mutex());
    XkbStateRec state{};
    XkbGetState(impl_->display(), XkbUseCoreKbd, &state);
    return (state.locked_mods & LockMask) != 0;
}

void XTestDisplay::setCapsLocked(bool locked) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    XkbLockModifiers(impl_->display(), XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
    XSync(impl_->display(), False);
}

std::vector<unsigned long> XTestDisplay::keymap() {
    std::vector<unsigned long> keysyms;
    if (!impl_->connection) return keysyms;
    std::lock_guard lock(impl_->connection->mutex());
    int minCode = 0, maxCode = 0, width = 0;
    XDisplayKeycodes(impl_->display(), &minCode, &maxCode);
    KeySym* syms = XGetKeyboardMapping(impl_->display(), KeyCode(minCode), maxCode - minCode + 1, &width);
    if (!syms) return keysyms;
    keysyms.assign(syms, syms + static_cast<size_t>(maxCode - minCode + 1) * width);
    XFree(syms);
    return keysyms;
}

bool XTestDisplay::setKeyboardLayout(const std::string& layout, const std::string& variant) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // An empty variant resets the one an earlier call may have set.
        execlp("setxkbmap", "setxkbmap", "-layout", layout.c_str(), "-variant", variant.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void XTestDisplay::lockGroup(unsigned group) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    XkbLockGroup(impl_->display(), XkbUseCoreKbd, group);
    XSync(impl_->display(), False);
}

void XTestDisplay::ownSelection(const std::string& name, bool owned) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    if (!impl_->selectionWindow)
        impl_->selectionWindow = XCreateSimpleWindow(display, impl_->connection->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, name.c_str(), False),
                       owned ? impl_->selectionWindow : None, CurrentTime);
    XSync(display, False);
}

void XTestDisplay::setActiveWindow(uint32_t window) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (window == 0) {
        XDeleteProperty(display, impl_->connection->root(), active);
    } else {
        const long value = window;
        XChangeProperty(display, impl_->connection->root(), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XSync(display, False);
}

uint32_t XTestDisplay::activeWindow() {
    if (!impl_->connection) return 0;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    const auto active = x11::cardinalProperty(display, impl_->connection->root(),
                                              XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
    return active ? uint32_t(*active) : 0;
}

void XTestDisplay::setRootProperty(const std::string& name, const std::string& type,
                                   const std::optional<std::vector<long>>& items) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    const Atom property = XInternAtom(display, name.c_str(), False);
    if (items) {
        XChangeProperty(display, impl_->connection->root(), property,
                        XInternAtom(display, type.c_str(), False), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items->data()), int(items->size()));
    } else {
        XDeleteProperty(display, impl_->connection->root(), property);
    }
    XSync(display, False);
}

void XTestDisplay::sendRootMessage(const std::string& messageType, const std::vector<long>& data,
                                   uint32_t window) {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->display();
    const ::Window root = impl_->connection->root();
    x11::sendRootMessage(
        display, root, window ? ::Window(window) : root, XInternAtom(display, messageType.c_str(), False),
        {data.size() > 0 ? data[0] : 0, data.size() > 1 ? data[1] : 0, data.size() > 2 ? data[2] : 0});
    XSync(display, False);
}

}  // namespace tavlin
