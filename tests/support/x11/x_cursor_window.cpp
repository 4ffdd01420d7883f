#include "tests/support/x11/x_cursor_window.h"

#include "platform/x11/x11_connection.h"

#include <X11/extensions/Xfixes.h>

namespace tavlin {

struct XCursorWindow::Impl {
    std::unique_ptr<x11::Connection> connection;
    ::Window window = 0;
    ::Cursor cursors[2] = {0, 0};
};

namespace {

// A filled 16×16 square cursor with its hot spot at the top left.
::Cursor squareCursor(::Display* display, ::Window root) {
    static const char bits[32] = {
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF)};
    Pixmap shape = XCreateBitmapFromData(display, root, bits, 16, 16);
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    ::Cursor cursor = XCreatePixmapCursor(display, shape, shape, &black, &white, 0, 0);
    XFreePixmap(display, shape);
    return cursor;
}

}  // namespace

XCursorWindow::XCursorWindow(Rect rootArea, const std::string& leftName, const std::string& rightName)
    : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("test cursor window");
    if (!impl_->connection) {
        error_ = "no X display (run the x11 tests under scripts/test-env.sh)";
        return;
    }
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->connection->display();
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        error_ = "the X server has no XFixes extension";
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed exactly where asked, with or without a window manager
    impl_->window = XCreateWindow(display, impl_->connection->root(), int(rootArea.x), int(rootArea.y),
                                  unsigned(rootArea.width), unsigned(rootArea.height), 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    const unsigned half = unsigned(rootArea.width / 2);
    const std::string* names[2] = {&leftName, &rightName};
    for (int i = 0; i < 2; ++i) {
        impl_->cursors[i] = squareCursor(display, impl_->connection->root());
        XFixesSetCursorName(display, impl_->cursors[i], names[i]->c_str());
        XSetWindowAttributes child{};
        child.cursor = impl_->cursors[i];
        const unsigned width = i == 0 ? half : unsigned(rootArea.width) - half;
        // Input-only halves: they only carry the cursor.
        XCreateWindow(display, impl_->window, i == 0 ? 0 : int(half), 0, width, unsigned(rootArea.height), 0,
                      0, InputOnly, CopyFromParent, CWCursor, &child);
    }
    XMapSubwindows(display, impl_->window);
    XMapRaised(display, impl_->window);
    // Override-redirect windows are mapped by the server at once: the round trip is enough.
    XSync(display, False);
}

XCursorWindow::~XCursorWindow() {
    if (!impl_->connection) return;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->connection->display();
    if (impl_->window) XDestroyWindow(display, impl_->window);
    for (::Cursor cursor : impl_->cursors)
        if (cursor) XFreeCursor(display, cursor);
    XSync(display, False);
}

}  // namespace tavlin
