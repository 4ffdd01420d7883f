#include "platform/x11/x11_window_hints.h"

#include "platform/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace tavlin {

namespace {

constexpr unsigned long allDesktops = 0xFFFFFFFFul;

// The atoms of a 32-bit ATOM property, empty when it is unset.
std::vector<Atom> atomList(::Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            atoms.assign(items, items + count);
        }
        XFree(data);
    }
    return atoms;
}

}  // namespace

bool X11WindowHints::keepOnEveryDesktopAbove(uint64_t nativeWindow) {
    if (nativeWindow == 0) return false;
    auto connection = x11::Connection::open("window hints");
    if (!connection) return false;
    std::lock_guard lock(connection->mutex());
    ::Display* display = connection->display();
    x11::ErrorTrap trap;
    const auto window = static_cast<::Window>(nativeWindow);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);

    unsigned long every = allDesktops;
    XChangeProperty(display, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&every), 1);
    auto states = atomList(display, window, state);
    for (Atom wanted : {sticky, above})
        if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
    std::vector<unsigned long> items(states.begin(), states.end());
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(items.data()), static_cast<int>(items.size()));
    // Written before the caller's own connection maps the window, which then reads them.
    XSync(display, False);
    return trap.firstError() == 0;
}

}  // namespace tavlin
