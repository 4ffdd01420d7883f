// The display routes over the XRandR displays of the shared Xvfb display.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/system_controls/control_routes.h"
#include "platform/x11/x11_displays.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

class DisplaysRouteTest : public XDisplayTest {
  protected:
    nlohmann::json listed() {
        CommandContext context;
        context.hooks.activeDisplays = [this] { return listedDisplays(displays); };
        const HTTPResponse response = screenInfoList(context);
        EXPECT_EQ(response.statusCode, 200);
        return nlohmann::json::parse(std::string(response.body.begin(), response.body.end()));
    }

    X11Displays displays;
};

TEST_F(DisplaysRouteTest, TheScreenIsListedAsTheMainDisplay) {
    const nlohmann::json body = listed();
    ASSERT_EQ(body["screens"].size(), 1u);
    const nlohmann::json& screen = body["screens"][0];
    EXPECT_EQ(screen["width"], 1280);
    EXPECT_EQ(screen["height"], 800);
    EXPECT_EQ(screen["origin_x"], 0);
    EXPECT_EQ(screen["origin_y"], 0);
    EXPECT_EQ(screen["is_main"], true);
}

TEST_F(DisplaysRouteTest, MonitorsAreListedMainFirstThenByLeftEdge) {
    setTwoMonitorsPrimaryOnTheRight();
    const nlohmann::json body = listed();
    ASSERT_EQ(body["screens"].size(), 2u);
    EXPECT_EQ(body["screens"][0]["name"], "TAVLIN-RIGHT");
    EXPECT_EQ(body["screens"][0]["is_main"], true);
    EXPECT_EQ(body["screens"][1]["name"], "TAVLIN-LEFT");
    EXPECT_EQ(body["screens"][1]["origin_x"], -640);
    EXPECT_EQ(body["screens"][1]["index"], 1);
}

}  // namespace
}  // namespace tavlin
