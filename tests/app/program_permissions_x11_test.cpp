// The program's permission probe on the test display: screen recording is granted while the shared
// screen capture reaches the display, and the coordinator publishes that on its status refresh.
#include <gtest/gtest.h>

#include "TavlinMac/app/unavailable_services.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_screen_capture.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/scoped_env.h"

namespace tavlin {
namespace {

bool publishedScreenRecording(std::shared_ptr<ScreenCapture> capture) {
    CoordinatorRig rig;
    rig.permissionProbe = makeProgramPermissionProbe([] { return true; }, std::move(capture));
    MacAppCoordinator& coordinator = rig.make();
    coordinator.refreshSystemStatus();
    return coordinator.state().screenRecordingGranted();
}

TEST(ProgramPermissions, ScreenRecordingFollowsTheCapturesReachOfTheDisplay) {
    EXPECT_TRUE(publishedScreenRecording(std::make_shared<X11ScreenCapture>(std::make_shared<X11Displays>())));

    std::shared_ptr<X11ScreenCapture> unreachable;
    {
        ScopedEnv noDisplay("DISPLAY", std::nullopt);
        unreachable = std::make_shared<X11ScreenCapture>(nullptr);
    }
    EXPECT_FALSE(publishedScreenRecording(unreachable));
    // Without a capture at all nothing is granted either.
    EXPECT_FALSE(publishedScreenRecording(nullptr));
}

}  // namespace
}  // namespace tavlin
