#include "TavlinMac/windows/action_result.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace tavlin {
namespace {

TEST(WindowGrabResult, FailureClassifiesItsCode) {
    struct Case {
        std::string code;
        bool fullscreen, fixed, staged;
    };
    const Case cases[] = {
        {"fullscreen", true, false, false}, {"FULLSCREEN", true, false, false},
        {"not-Full", true, false, false},   {"fixed", false, true, false},
        {"FIXED", false, false, false},     {"staged", false, false, true},
        {"Staged", false, false, false},    {"no-window", false, false, false},
    };
    for (const auto& c : cases) {
        const auto result = WindowGrabResult::failure(c.code, 1440, 900);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorCode, c.code);
        EXPECT_EQ(result.isFullscreen, c.fullscreen) << c.code;
        EXPECT_EQ(result.isFixed, c.fixed) << c.code;
        EXPECT_EQ(result.isStaged, c.staged) << c.code;
        EXPECT_EQ(result.indicatesFullscreen(), c.fullscreen) << c.code;
        EXPECT_EQ(result.screenWidth, 1440);
        EXPECT_EQ(result.screenHeight, 900);
        EXPECT_EQ(result.width, 0);
        EXPECT_FALSE(result.movable || result.resizable);
    }
}

TEST(WindowGrabResult, ScreenSizeKeepsOnlyFinitePositiveValues) {
    WindowGrabResult result;
    result.ok = true;
    result.x = 3;
    const auto sized = result.withScreenSize(-1, std::nan(""));
    EXPECT_EQ(sized.screenWidth, 0);
    EXPECT_EQ(sized.screenHeight, 0);
    EXPECT_EQ(sized.x, 3);
    const auto inf = result.withScreenSize(std::numeric_limits<double>::infinity(), 800);
    EXPECT_EQ(inf.screenWidth, 0);
    EXPECT_EQ(inf.screenHeight, 800);

    // A stored NaN never compares equal.
    const auto nan = WindowGrabResult::failure("x", std::nan(""), 1);
    EXPECT_FALSE(nan == nan);

    WindowGrabResult plain;
    plain.errorCode.reset();
    EXPECT_FALSE(plain.indicatesFullscreen());
}

TEST(ActionResult, EqualityCoversEveryField) {
    const ActionResult a{true, "close", "ax", std::nullopt, std::nullopt};
    EXPECT_EQ(a, (ActionResult{true, "close", "ax", std::nullopt, std::nullopt}));
    EXPECT_NE(a, (ActionResult{true, "close", "ax", std::nullopt, 0}));
    EXPECT_NE(a, (ActionResult{true, "close", std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace tavlin
