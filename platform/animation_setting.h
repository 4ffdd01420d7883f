#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tavlin::platform {

// The desktop's wish about interface animations, as its settings daemon publishes it.
class AnimationSetting {
  public:
    virtual ~AnimationSetting() = default;
    // True or false as the desktop says; none when it says nothing (no settings manager, no such
    // setting, an unreadable value). Read anew on each call.
    virtual std::optional<bool> animationsEnabled() = 0;
    // From now on calls `changed` (on a thread of the backend's) whenever the answer may have
    // changed: the desktop published new settings or its settings manager came or went. Once; a
    // backend that cannot watch never calls it.
    virtual void watch(std::function<void()> changed) = 0;
};

// The integer setting `name` in an XSETTINGS blob (the _XSETTINGS_SETTINGS property of the settings
// manager); none when the blob holds no such integer or is malformed. The blob comes from another
// program: every length is checked against what is there.
std::optional<int32_t> xsettingsInteger(std::span<const uint8_t> blob, std::string_view name);

// The setting GTK and its desktops publish for animations.
inline constexpr std::string_view enableAnimationsSetting = "Gtk/EnableAnimations";

}  // namespace tavlin::platform
