// The X pointer as the X server has it, read on a connection of the benchmark's own.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>

namespace tavlin::bench {

struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<::Display, DisplayCloser>;

inline DisplayHandle openDisplay() {
    DisplayHandle display(XOpenDisplay(nullptr));
    if (!display) throw std::runtime_error("the display cannot be opened: run under scripts/test-env.sh");
    return display;
}

struct RootPoint {
    int x = 0;
    int y = 0;
    bool operator==(const RootPoint&) const = default;
};

// One round trip.
inline RootPoint queryPointer(::Display* display) {
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                  &mask);
    return {rootX, rootY};
}

}  // namespace tavlin::bench
