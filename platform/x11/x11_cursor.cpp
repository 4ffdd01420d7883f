#include "platform/x11/x11_cursor.h"

#include "base/logger.h"
#include "platform/x11/x11_connection.h"

#include <X11/extensions/Xfixes.h>

namespace tavlin {

struct X11Cursor::Impl {
    std::unique_ptr<x11::Connection> connection;
    bool ready = false;

    // Reads the current cursor; the pixels are copied only when asked for.
    std::optional<CursorImage> read(bool withPixels) {
        if (!ready) return std::nullopt;
        std::lock_guard lock(connection->mutex());
        XFixesCursorImage* image = XFixesGetCursorImage(connection->display());
        if (!image) return std::nullopt;
        CursorImage out;
        out.shape.width = image->width;
        out.shape.height = image->height;
        out.shape.hotX = image->xhot;
        out.shape.hotY = image->yhot;
        out.shape.serial = image->cursor_serial;
        if (image->name) out.shape.name = image->name;
        if (withPixels) {
            out.pixelWidth = image->width;
            out.pixelHeight = image->height;
            const size_t count = size_t(image->width) * size_t(image->height);
            out.pixels.reserve(count);
            // Xlib hands each 32-bit pixel in an unsigned long.
            for (size_t i = 0; i < count; ++i) out.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
        }
        XFree(image);
        return out;
    }
};

X11Cursor::X11Cursor() : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("cursor");
    if (!impl_->connection) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ::Display* display = impl_->connection->display();
    // Cursor names came with version 2 of the extension.
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) ||
        !XFixesQueryVersion(display, &major, &minor) || major < 2) {
        logFor("platform").error("cursor: the X server has no XFixes 2; the cursor cannot be read");
        return;
    }
    impl_->ready = true;
}

X11Cursor::~X11Cursor() = default;

bool X11Cursor::available() const {
    return impl_->ready;
}

std::optional<CursorMetrics> X11Cursor::currentMetrics() {
    std::optional<CursorImage> image = impl_->read(false);
    if (!image) return std::nullopt;
    return std::move(image->shape);
}

std::optional<CursorImage> X11Cursor::currentImage() {
    return impl_->read(true);
}

std::optional<CursorMetrics> X11Cursor::standardMetrics(StandardCursor) {
    return std::nullopt;
}

}  // namespace tavlin
