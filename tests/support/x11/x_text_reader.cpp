#include "tests/support/x11/x_text_reader.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/x11/x11_connection.h"
#include "tests/support/x11/x_input_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace tavlin {

struct XTextReader::Impl {
    std::chrono::milliseconds perPress;
    std::unique_ptr<x11::Connection> connection;
    ::Window window = 0;
    int xkbEventBase = -1;
    int32_t deviceID = -1;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    std::vector<KeyRecord> keys;
    int capsLockChanges = 0;
    bool focused = false;
    unsigned lockedBefore = 0;
    std::unique_ptr<x11::EventPump> pump;

    ~Impl() {
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }

    // The keymap as the server has it now.
    void fetchKeymap() {
        xkb_keymap* fresh = xkb_x11_keymap_new_from_device(context, XGetXCBConnection(connection->display()),
                                                           deviceID, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!fresh) return;
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        keymap = fresh;
        state = xkb_state_new(keymap);
    }

    std::string translate(const XKeyEvent& key) {
        if (!state) return {};
        const unsigned group = (key.state >> 13) & 3;
        xkb_state_update_mask(state, key.state & 0xFF, 0, 0, 0, 0, group);
        char utf8[64] = {};
        xkb_state_key_get_utf8(state, key.keycode, utf8, sizeof utf8);
        return utf8;
    }

    void handle(XEvent& event) {
        if (event.type == xkbEventBase && reinterpret_cast<XkbEvent&>(event).any.xkb_type == XkbStateNotify) {
            const auto& state = reinterpret_cast<XkbEvent&>(event).state;
            std::lock_guard lock(mutex);
            if ((state.changed & XkbModifierLockMask) && ((state.locked_mods ^ lockedBefore) & LockMask))
                ++capsLockChanges;
            lockedBefore = state.locked_mods;
            return;
        }
        if (event.type == KeyRelease) {
            std::lock_guard lock(mutex);
            keys.push_back({false, event.xkey.keycode, event.xkey.state, {}});
            return;
        }
        if (event.type == MappingNotify ||
            (event.type == xkbEventBase &&
             (reinterpret_cast<XkbEvent&>(event).any.xkb_type == XkbNewKeyboardNotify ||
              reinterpret_cast<XkbEvent&>(event).any.xkb_type == XkbMapNotify))) {
            fetchKeymap();
            return;
        }
        if (event.type == MapNotify) {
            XSetInputFocus(connection->display(), window, RevertToPointerRoot, CurrentTime);
            XFlush(connection->display());
            return;
        }
        if (event.type == FocusIn) {
            std::lock_guard lock(mutex);
            focused = true;
            changed.notify_all();
            return;
        }
        if (event.type != KeyPress) return;
        const std::string typed = translate(event.xkey);
        {
            std::lock_guard lock(mutex);
            text += typed;
            keys.push_back({true, event.xkey.keycode, event.xkey.state, typed});
            changed.notify_all();
        }
        // The slowness under test: a program that takes this long over each key press.
        std::this_thread::sleep_for(perPress);
    }
};

XTextReader::XTextReader(std::chrono::milliseconds perPress) : impl_(std::make_unique<Impl>()) {
    impl_->perPress = perPress;
    impl_->connection = x11::Connection::open("test text reader");
    if (!impl_->connection) {
        error_ = "no X display (run the x11 tests under scripts/test-env.sh)";
        return;
    }
    {
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->connection->display();
        int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        xcb_connection_t* xcb = XGetXCBConnection(display);
        if (!XkbQueryExtension(display, &opcode, &impl_->xkbEventBase, &errorBase, &major, &minor) ||
            !xkb_x11_setup_xkb_extension(xcb, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                         nullptr, nullptr)) {
            error_ = "the display has no XKB";
            return;
        }
        impl_->deviceID = xkb_x11_get_core_keyboard_device_id(xcb);
        impl_->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        constexpr unsigned long events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, events, events);
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask,
                              XkbModifierLockMask);
        XkbStateRec now{};
        if (XkbGetState(display, XkbUseCoreKbd, &now) == Success) impl_->lockedBefore = now.locked_mods;
        impl_->fetchKeymap();
        if (!impl_->state) {
            error_ = "the keymap cannot be read";
            return;
        }
        impl_->window = mapInputWindow(*impl_->connection, {0, 0, 1280, 800},
                                       KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    }
    Impl* impl = impl_.get();
    impl_->pump =
        std::make_unique<x11::EventPump>(*impl_->connection, [impl](XEvent& e) { impl->handle(e); });
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return impl_->focused; }))
        error_ = "the reader's window was not mapped and focused";
}

XTextReader::~XTextReader() {
    if (!impl_->connection) return;
    impl_->pump.reset();
    std::lock_guard lock(impl_->connection->mutex());
    if (impl_->window) XDestroyWindow(impl_->connection->display(), impl_->window);
    XSync(impl_->connection->display(), False);
}

std::string XTextReader::text() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->text;
}

std::string XTextReader::waitForText(size_t length, std::chrono::milliseconds guard) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, guard, [&] { return impl_->text.size() >= length; });
    return impl_->text;
}

void XTextReader::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->text.clear();
    impl_->keys.clear();
    impl_->capsLockChanges = 0;
}

std::vector<XTextReader::KeyRecord> XTextReader::keys() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->keys;
}

int XTextReader::capsLockChanges() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->capsLockChanges;
}

}  // namespace tavlin
