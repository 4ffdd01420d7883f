#include "tests/support/x11/x_input_window.h"

namespace tavlin {

::Window mapInputWindow(x11::Connection& connection, Rect rootArea, long eventMask) {
    ::Display* display = connection.display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = eventMask;
    attributes.override_redirect = True;
    const ::Window window =
        XCreateWindow(display, connection.root(), int(rootArea.x), int(rootArea.y), unsigned(rootArea.width),
                      unsigned(rootArea.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWEventMask | CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XFlush(display);
    return window;
}

}  // namespace tavlin
