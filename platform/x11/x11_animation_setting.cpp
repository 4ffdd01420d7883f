#include "platform/x11/x11_animation_setting.h"

#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_properties.h"

namespace tavlin {

namespace {

// The settings of a desktop are a few kilobytes; 256 KiB is far beyond any of them.
constexpr long settingsPropertyLongs = 64 * 1024;

}  // namespace

X11AnimationSetting::X11AnimationSetting() : connection_(x11::Connection::open("animation setting")) {}

X11AnimationSetting::~X11AnimationSetting() = default;

std::optional<bool> X11AnimationSetting::animationsEnabled() {
    if (!connection_) return std::nullopt;
    std::lock_guard lock(connection_->mutex());
    ::Display* display = connection_->display();
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    const Atom selectionAtom = XInternAtom(display, selection.c_str(), False);
    const Atom settingsAtom = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    const ::Window owner = XGetSelectionOwner(display, selectionAtom);
    if (owner == None) return std::nullopt;
    // The manager may leave between the two requests: the read then fails and says nothing.
    const std::optional<x11::PropertyValue> value =
        x11::readProperty(display, owner, settingsAtom, settingsPropertyLongs, settingsAtom);
    if (!value || value->format != 8 || value->bytes.empty()) return std::nullopt;
    const std::vector<uint8_t> blob(value->bytes.begin(), value->bytes.end());
    const std::optional<int32_t> enabled = platform::xsettingsInteger(blob, platform::enableAnimationsSetting);
    if (!enabled) return std::nullopt;
    return *enabled != 0;
}

}  // namespace tavlin
