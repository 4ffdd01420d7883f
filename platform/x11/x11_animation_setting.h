#pragma once

#include <memory>

#include "platform/animation_setting.h"

namespace tavlin {

// The animation setting over X11: the XSETTINGS manager of the default screen (the owner of the
// _XSETTINGS_S<screen> selection) and its "Gtk/EnableAnimations". Without a display or a manager it
// says nothing. Watching takes a thread of its own that follows the manager's window and the
// selection's owner (through XFixes).
class X11AnimationSetting : public platform::AnimationSetting {
  public:
    X11AnimationSetting();
    ~X11AnimationSetting() override;
    X11AnimationSetting(const X11AnimationSetting&) = delete;
    X11AnimationSetting& operator=(const X11AnimationSetting&) = delete;

    std::optional<bool> animationsEnabled() override;
    void watch(std::function<void()> changed) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
