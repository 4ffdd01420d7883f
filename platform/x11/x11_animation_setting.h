#pragma once

#include <memory>

#include "platform/animation_setting.h"

namespace tavlin {

namespace x11 {
class Connection;
}

// The animation setting over X11: the XSETTINGS manager of the default screen (the owner of the
// _XSETTINGS_S<screen> selection) and its "Gtk/EnableAnimations". Without a display or a manager it
// says nothing.
class X11AnimationSetting : public platform::AnimationSetting {
  public:
    X11AnimationSetting();
    ~X11AnimationSetting() override;
    std::optional<bool> animationsEnabled() override;

  private:
    std::unique_ptr<x11::Connection> connection_;
};

}  // namespace tavlin
