#include <gtest/gtest.h>

#include "platform/display_gamma.h"

namespace tavlin {
namespace {

TEST(DisplayGamma, BuiltInPanelsAreToldByTheirConnectorNames) {
    const struct {
        const char* name;
        bool builtIn;
    } cases[] = {
        {"eDP-1", true},  {"eDP1", true},    {"eDP-1-1", true}, {"EDP-2", true}, {"LVDS-1", true},
        {"LVDS1", true},  {"DSI-1", true},   {"HDMI-1", false}, {"DP-1", false}, {"DVI-I-1", false},
        {"VGA-1", false}, {"screen", false}, {"", false},       {"ed", false},   {"XeDP-1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBuiltInPanelOutput(c.name), c.builtIn) << c.name;
    }
    EXPECT_TRUE(isBuiltInPanel({{"HDMI-1", 3}, {"eDP-1", 4}}));
    EXPECT_FALSE(isBuiltInPanel({{"HDMI-1", 3}}));
    EXPECT_FALSE(isBuiltInPanel({}));
}

}  // namespace
}  // namespace tavlin
