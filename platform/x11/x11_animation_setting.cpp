#include "platform/x11/x11_animation_setting.h"

#include <X11/extensions/Xfixes.h>

#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_properties.h"

namespace tavlin {

namespace {

// The settings of a desktop are a few kilobytes; 256 KiB is far beyond any of them.
constexpr long settingsPropertyLongs = 64 * 1024;

}  // namespace

struct X11AnimationSetting::Impl {
    std::unique_ptr<x11::Connection> connection;
    Atom selection = 0;
    Atom settings = 0;
    // Watching, set up once under the connection's lock.
    std::function<void()> changed;
    int fixesEventBase = 0;
    std::unique_ptr<x11::EventPump> pump;

    // With the connection's lock held. Asks for the property changes of the present manager's
    // window; a manager gone meanwhile is seen through the selection's owner notice.
    void followOwner() {
        ::Display* display = connection->display();
        const ::Window owner = XGetSelectionOwner(display, selection);
        if (owner == None) return;
        x11::ErrorTrap trap;
        XSelectInput(display, owner, PropertyChangeMask);
        XSync(display, False);
    }

    // With the connection's lock held, on the pump's thread.
    void handle(XEvent& event) {
        if (event.type == fixesEventBase + XFixesSelectionNotify) {
            followOwner();
            changed();
        } else if (event.type == PropertyNotify && event.xproperty.atom == settings) {
            changed();
        }
    }
};

X11AnimationSetting::X11AnimationSetting() : impl_(std::make_unique<Impl>()) {
    impl_->connection = x11::Connection::open("animation setting");
    if (!impl_->connection) return;
    ::Display* display = impl_->connection->display();
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    impl_->selection = XInternAtom(display, selection.c_str(), False);
    impl_->settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
}

X11AnimationSetting::~X11AnimationSetting() {
    impl_->pump.reset();
}

std::optional<bool> X11AnimationSetting::animationsEnabled() {
    if (!impl_->connection) return std::nullopt;
    std::optional<x11::PropertyValue> value;
    {
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->connection->display();
        const ::Window owner = XGetSelectionOwner(display, impl_->selection);
        // The manager may leave between the two requests: the read then fails and says nothing.
        if (owner != None)
            value = x11::readProperty(display, owner, impl_->settings, settingsPropertyLongs, impl_->settings);
    }
    // The round trips may have queued notices that the pump's socket no longer shows.
    if (impl_->pump) impl_->pump->wake();
    if (!value || value->format != 8 || value->bytes.empty()) return std::nullopt;
    const std::vector<uint8_t> blob(value->bytes.begin(), value->bytes.end());
    const std::optional<int32_t> enabled = platform::xsettingsInteger(blob, platform::enableAnimationsSetting);
    if (!enabled) return std::nullopt;
    return *enabled != 0;
}

void X11AnimationSetting::watch(std::function<void()> changed) {
    if (!impl_->connection || impl_->pump || !changed) return;
    {
        std::lock_guard lock(impl_->connection->mutex());
        ::Display* display = impl_->connection->display();
        int errorBase = 0;
        if (!XFixesQueryExtension(display, &impl_->fixesEventBase, &errorBase)) return;
        int major = 0;
        int minor = 0;
        XFixesQueryVersion(display, &major, &minor);
        XFixesSelectSelectionInput(display, impl_->connection->root(), impl_->selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        impl_->followOwner();
        impl_->changed = std::move(changed);
    }
    impl_->pump = std::make_unique<x11::EventPump>(*impl_->connection,
                                                   [impl = impl_.get()](XEvent& event) { impl->handle(event); });
}

}  // namespace tavlin
