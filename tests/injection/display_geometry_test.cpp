#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "TavlinMac/injection/display_geometry.h"
#include "tests/support/fake_displays.h"

namespace tavlin {
namespace {

TEST(DisplayGeometry, ClampKeepsPointsOnADisplay) {
    const Rect single{0, 0, 1920, 1080};
    const Rect left{0, 0, 1000, 800};
    const Rect right{1200, 0, 1000, 800};
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        Point in;
        Point out;
    };
    const Case cases[] = {
        {"inside", {single}, {100, 100}, {100, 100}},
        {"min edges are inside", {single}, {0, 0}, {0, 0}},
        {"just short of the max edges", {single}, {1919.9, 1079.9}, {1919.9, 1079.9}},
        {"right edge is outside", {single}, {1920, 500}, {1919.5, 500}},
        {"bottom edge is outside", {single}, {500, 1080}, {500, 1079.5}},
        {"above and left", {single}, {-5, -5}, {0, 0}},
        {"gap: nearer the left display", {left, right}, {1090, 100}, {999.5, 100}},
        {"gap: nearer the right display", {left, right}, {1110, 100}, {1200, 100}},
        {"gap: a tie goes to the first listed", {left, right}, {1099.75, 100}, {999.5, 100}},
        {"gap: a tie goes to the first listed, reversed", {right, left}, {1099.75, 100}, {1200, 100}},
        {"on the second display", {left, right}, {1500, 799}, {1500, 799}},
        {"thin rectangles are ignored", {Rect{0, 0, 1, 500}, right}, {0.5, 10}, {1200, 10}},
        {"only thin rectangles: unchanged",
         {Rect{0, 0, 1, 500}, Rect{5, 5, 800, 0.5}},
         {-50, 7000},
         {-50, 7000}},
        {"no rectangles: unchanged", {}, {-50, 7000}, {-50, 7000}},
        {"half-point display keeps its min edge", {Rect{10, 10, 1.2, 1.2}}, {50, 50}, {10.7, 10.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point got = clampToDisplays(c.in, c.rects);
        EXPECT_DOUBLE_EQ(got.x, c.out.x);
        EXPECT_DOUBLE_EQ(got.y, c.out.y);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clampToDisplays({nan, 5}, {left, right}).y, 5);  // every distance undefined: the first display
}

TEST(DisplayGeometry, BuildSkipsSmallDisplaysAndFallsBackTo1920x1080) {
    EXPECT_EQ(DisplayGeometry::build({makeDisplay(1, {0, 0, 1280, 800}, true),
                                      makeDisplay(2, {-1280, 100, 1280, 800}),
                                      makeDisplay(3, {5000, 0, 50, 600}), makeDisplay(4, {0, 800, 800, 50})}),
              (ScreenGeometry{{-1280, 0, 2560, 900}, {{0, 0, 1280, 800}, {-1280, 100, 1280, 800}}}));
    const ScreenGeometry fallback{{0, 0, 1920, 1080}, {{0, 0, 1920, 1080}}};
    EXPECT_EQ(DisplayGeometry::build({}), fallback);
    EXPECT_EQ(DisplayGeometry::build({makeDisplay(1, {0, 0, 40, 40}, true)}), fallback);
    const Point far = clampToDisplays({5000, 5000}, fallback.displayRects);
    EXPECT_EQ(far, (Point{1919.5, 1079.5}));
}

TEST(DisplayGeometry, CacheLastsTwoSecondsOrUntilTheDisplaysChange) {
    auto clock = std::make_shared<ManualClock>();
    auto displays = std::make_shared<FakeDisplays>();
    DisplayGeometry geometry(displays, clock);
    EXPECT_EQ(geometry.screenBounds().bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays->listQueries(), 1);

    displays->setDisplays({makeDisplay(1, {0, 0, 1280, 800}, true)});
    clock->advance(1.9);
    EXPECT_EQ(geometry.screenBounds().bounds, (Rect{0, 0, 1920, 1080}));  // still cached
    clock->advance(0.1);
    EXPECT_EQ(geometry.screenBounds().bounds, (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(displays->listQueries(), 2);

    displays->setDisplays({makeDisplay(1, {0, 0, 1280, 800}, true), makeDisplay(2, {1280, 0, 1280, 800})});
    displays->emitChange();
    EXPECT_EQ(geometry.screenBounds().displayRects.size(), 2u);  // rebuilt at once
    EXPECT_EQ(geometry.screenBounds().displayRects.size(), 2u);
    EXPECT_EQ(displays->listQueries(), 3);

    displays->setAvailable(false);  // no display list: the fallback, and it is cached like any other
    displays->emitChange();
    EXPECT_EQ(geometry.screenBounds().bounds, (Rect{0, 0, 1920, 1080}));
}

TEST(DisplayGeometry, StopsListeningWhenDestroyed) {
    auto displays = std::make_shared<FakeDisplays>();
    {
        DisplayGeometry geometry(displays, std::make_shared<ManualClock>());
        EXPECT_EQ(displays->observerCount(), 1u);
    }
    EXPECT_EQ(displays->observerCount(), 0u);
    displays->emitChange();
}

}  // namespace
}  // namespace tavlin
