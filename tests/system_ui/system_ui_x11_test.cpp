// The desktop toggle on a display without a window manager.
#include <gtest/gtest.h>

#include "TavlinMac/system_ui/system_overviews.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_window_system.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

class SystemUiX11Test : public XDisplayTest {};

TEST_F(SystemUiX11Test, ShowDesktopWithoutAWindowManagerHasNoAnswer) {
    SystemUiRig rig;
    rig.deps.windowSystem = std::make_shared<X11WindowSystem>(std::make_shared<X11Displays>());
    rig.deps.preferences = std::make_shared<DesktopSystemPreferences>();
    rig.deps.clock = Clock::system();
    EXPECT_EQ(SystemOverviews(rig.deps).showDesktop(),
              (ActionResult{false, "desktop", std::nullopt, "显示桌面无响应", std::nullopt}));
    EXPECT_TRUE(rig.keys->lines().empty());
}

}  // namespace
}  // namespace tavlin
