// Choosing the main display on the XRandR monitors of the Xvfb display of scripts/test-env.sh.
#include <gtest/gtest.h>

#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "platform/x11/x11_displays.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

class X11DisplayArrangementTest : public XDisplayTest {
  protected:
    std::shared_ptr<X11Displays> displays = std::make_shared<X11Displays>();
    PlatformSystemAudioPowerService service{
        PlatformSystemAudioPowerService::Dependencies{.displays = displays}};

    uint32_t idOf(const std::string& name) {
        for (const DisplayInfo& d : displays->activeDisplays())
            if (d.name == name) return d.id;
        ADD_FAILURE() << "no display " << name;
        return 0;
    }
};

TEST_F(X11DisplayArrangementTest, TheChosenMonitorBecomesPrimaryAndTheOthersKeepTheirPlaces) {
    setTwoMonitorsPrimaryOnTheRight();
    const MainDisplayResult result = service.setMainDisplay(idOf("TAVLIN-LEFT"));
    ASSERT_TRUE(result.success) << result.error.value_or("");
    ASSERT_EQ(result.displays.size(), 2u);
    EXPECT_EQ(result.displays[0].name, "TAVLIN-LEFT");
    EXPECT_TRUE(result.displays[0].isMain);
    EXPECT_EQ(result.displays[0].bounds, (Rect{0, 0, 640, 800}));
    EXPECT_EQ(result.displays[1].name, "TAVLIN-RIGHT");
    EXPECT_EQ(result.displays[1].bounds, (Rect{640, 0, 640, 800}));
    // A second reader sees the same.
    EXPECT_EQ(X11Displays().mainDisplay()->name, "TAVLIN-LEFT");
}

TEST_F(X11DisplayArrangementTest, MirroredMonitorsAreLaidSideBySide) {
    x.setMonitors({{"TAVLIN-A", {0, 0, 640, 400}, true}, {"TAVLIN-B", {0, 0, 480, 400}, false}});
    const MainDisplayResult result = service.setMainDisplay(idOf("TAVLIN-B"));
    ASSERT_TRUE(result.success) << result.error.value_or("");
    ASSERT_EQ(result.displays.size(), 2u);
    EXPECT_EQ(result.displays[0].name, "TAVLIN-B");
    EXPECT_EQ(result.displays[0].bounds, (Rect{0, 0, 480, 400}));
    EXPECT_EQ(result.displays[1].name, "TAVLIN-A");
    EXPECT_EQ(result.displays[1].bounds, (Rect{480, 0, 640, 400}));
}

TEST_F(X11DisplayArrangementTest, TheMainDisplayAgainOrAnUnknownOneChangesNothing) {
    const auto before = displays->activeDisplays();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(service.setMainDisplay(before[0].id).success);
    const MainDisplayResult unknown = service.setMainDisplay(before[0].id + 1);
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.error, "未找到指定的显示器 (id=" + std::to_string(before[0].id + 1) + ")");
    EXPECT_EQ(displays->activeDisplays(), before);
}

}  // namespace
}  // namespace tavlin
