#include "TavlinMac/windows/window_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavlin {
namespace {

constexpr Rect screen{0, 25, 1000, 700};

TEST(PlanTile, ModesOverTheVisibleFrame) {
    struct Case {
        const char* name;
        std::string mode;
        std::optional<Rect> preZoom;
        Rect visible;
        Rect current;
        TilePlan plan;
    };
    const Rect odd{0, 25, 1001, 700};
    const Case cases[] = {
        {"maximize fills", "maximize", std::nullopt, screen, {10, 40, 300, 200}, {screen}},
        {"unknown mode fills without memory", "sideways", Rect{5, 30, 400, 300}, screen, {10, 40, 300, 200},
         {screen}},
        {"left takes the floor of half", "left", std::nullopt, odd, {}, {{0, 25, 500, 700}}},
        {"right takes the rest", "right", std::nullopt, odd, {}, {{500, 25, 501, 700}}},
        {"center is raised to its minimum", "center", std::nullopt, {0, 0, 1000, 400}, {}, {{140, 20, 720, 360}}},
        {"zoom of a small window fills and remembers", "zoom_toggle", std::nullopt, screen, {10, 40, 300, 200},
         {screen, false, true}},
        {"zoom of a filled window restores the remembered frame", "zoom_toggle", Rect{10, 40, 300, 200}, screen,
         {0, 25, 1000, 700}, {{10, 40, 300, 200}, true, false}},
        {"a remembered frame off screen is pulled inside", "zoom_toggle", Rect{900, 600, 400, 300}, screen,
         {0, 25, 1000, 700}, {{600, 425, 400, 300}, true, false}},
        {"a tiny remembered frame gives the default size", "zoom_toggle", Rect{10, 40, 199, 300}, screen,
         {0, 25, 1000, 700}, {{150, 102, 700, 546}, true, false}},
        {"nearly filled without memory shrinks to the default", "zoom_toggle", std::nullopt, screen,
         {25, 50, 950, 660}, {{150, 102, 700, 546}, true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planTile(c.mode, c.preZoom, c.visible, c.current), c.plan) << c.name;
    }
}

TEST(PreZoomRectsLRU, The65thKeyDropsTheLeastRecentlyUsed) {
    PreZoomRectsLRU lru;
    for (int i = 0; i < 64; ++i) lru.remember(preZoomKey(i, "w"), {0, 0, 300.0 + i, 200});
    // Looking one up makes it recent, so the next oldest goes instead.
    EXPECT_TRUE(lru.lookup(preZoomKey(0, "w")));
    lru.remember(preZoomKey(64, "w"), {0, 0, 500, 200});
    EXPECT_EQ(lru.order().size(), 64u);
    EXPECT_TRUE(lru.lookup(preZoomKey(0, "w")));
    EXPECT_FALSE(lru.lookup(preZoomKey(1, "w")));
    lru.forget(preZoomKey(64, "w"));
    EXPECT_FALSE(lru.lookup("64:w"));
    EXPECT_EQ(lru.order().size(), 63u);
}

TEST(WindowStage, OnStageOffStageOrUnlisted) {
    const Rect frame{100, 100, 800, 600};
    const auto entry = [](int32_t pid, Rect r) {
        WindowInfo w;
        w.pid = pid;
        w.frame = r;
        return w;
    };
    struct Case {
        const char* name;
        std::optional<std::vector<WindowInfo>> list;
        WindowStageState state;
    };
    const Case cases[] = {
        {"unreadable list", std::nullopt, WindowStageState::onStage},
        {"empty list", std::vector<WindowInfo>{}, WindowStageState::none},
        {"no entry of the process", std::vector{entry(9, frame)}, WindowStageState::none},
        {"one entry within tolerance", std::vector{entry(7, {10, 10, 100, 100}), entry(7, {112, 88, 816, 584})},
         WindowStageState::onStage},
        {"only thumbnails", std::vector{entry(7, {10, 300, 200, 150}), entry(7, {10, 500, 300, 200})},
         WindowStageState::offStage},
        {"a large rendering elsewhere", std::vector{entry(7, {500, 300, 700, 420})}, WindowStageState::onStage},
    };
    for (const Case& c : cases) EXPECT_EQ(windowStageState(c.list, 7, frame), c.state) << c.name;
}

TEST(MoveResizeTarget, StaysWholeBoundedAndBelowTheTop) {
    const Rect area{0, 25, 1280, 775};
    const Rect r{100, 100, 400, 300};
    struct Case {
        const char* name;
        bool canMove, canResize;
        Point move;
        Size resize;
        Rect target;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"too small to act", true, true, {0.05, 0.05}, {0.05, 0}, r},
        {"rounded move", true, false, {10.5, -20.4}, {}, {111, 80, 400, 300}},
        {"never above the top", true, false, {0, -500}, {}, {100, 25, 400, 300}},
        {"60 points stay on the right", true, false, {2000, 0}, {}, {1220, 100, 400, 300}},
        {"may hang out left", true, false, {-2000, 0}, {}, {-340, 100, 400, 300}},
        {"not a number counts as zero", true, true, {nan, 5}, {nan, 0}, {100, 105, 400, 300}},
        {"shrink stops at the minimum", false, true, {}, {-1000, -1000}, {100, 100, 240, 160}},
        {"grow stops at the area", false, true, {}, {5000, 5000}, {100, 100, 1280, 775}},
        {"growing pushes left and up when movable", true, true, {}, {1000, 600}, {0, 25, 1280, 775}},
        {"size without move permission keeps the origin", false, true, {50, 50}, {10, 10}, {100, 100, 410, 310}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(moveResizeTarget(c.canMove, c.canResize, area, r, c.move, c.resize), c.target) << c.name;
    }
}

TEST(ScaledRect, ClampedAboutTheCentre) {
    const Rect visible{0, 25, 1280, 775};
    struct Case {
        const char* name;
        std::optional<Rect> visible;
        Rect r;
        double factor;
        Rect scaled;
    };
    const Case cases[] = {
        {"half of 300 x 200 stops at 240 x 160", visible, {100, 100, 300, 200}, 0.5, {130, 120, 240, 160}},
        {"no change for 1", visible, {100, 100, 300, 200}, 1.0, {100, 100, 300, 200}},
        {"a factor beyond 2.8 counts as 2.8", std::nullopt, {100, 100, 300, 200}, 10, {-170, -80, 840, 560}},
        {"already as wide as the screen grows in height only", visible, {0, 100, 1280, 300}, 1.5,
         {0, 25, 1280, 450}},
        {"growth stops at the screen and stays inside", visible, {500, 300, 600, 400}, 2.5, {117, 25, 1163, 775}},
    };
    for (const Case& c : cases) EXPECT_EQ(scaledRect(c.visible, c.r, c.factor), c.scaled) << c.name;
}

TEST(ReconcileAppliedRect, RefusalsCountFromSixPoints) {
    const Rect current{0, 0, 300, 200};
    struct Case {
        const char* name;
        std::optional<Rect> readBack;
        Rect target;
        double dw, dh;
        Rect believed;
    };
    const Case cases[] = {
        {"nothing read back", std::nullopt, {0, 0, 310, 200}, 10, 0, {0, 0, 310, 200}},
        {"tiny read back", Rect{0, 0, 70, 200}, {0, 0, 310, 200}, 10, 0, {0, 0, 310, 200}},
        {"refused growth of 10 is seen", Rect{0, 0, 300, 200}, {0, 0, 310, 200}, 10, 0, {0, 0, 300, 200}},
        {"refused growth of 5 is not", Rect{0, 0, 300, 200}, {0, 0, 305, 200}, 5, 0, {0, 0, 305, 200}},
        {"refused shrink", Rect{0, 0, 300, 200}, {0, 0, 300, 192}, 0, -8, {0, 0, 300, 200}},
        {"any difference of 14", Rect{4, 5, 330, 200}, {0, 0, 310, 200}, 10, 0, {4, 5, 330, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reconcileAppliedRect(c.readBack, c.target, current, c.dw, c.dh), c.believed) << c.name;
    }
}

TEST(FramePoints, OnlyFiniteInRangeValuesConvert) {
    EXPECT_EQ(framePoints(10.5), 11);
    EXPECT_EQ(framePoints(-3.5), -4);
    EXPECT_EQ(framePoints(600.49), 600);
    EXPECT_EQ(framePoints(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(framePoints(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(framePoints(1e12), 0);
}

TEST(VisibleFrame, WorkAreaOfTheScreenHoldingTheWindowElseDisplayBounds) {
    const std::vector<ScreenFrame> screens = {{{0, 0, 1280, 800}, {0, 30, 1280, 770}},
                                              {{1280, 0, 1920, 1080}, {1280, 0, 1920, 1040}}};
    EXPECT_EQ(visibleFrameAmongScreens(screens, {1500, 100, 200, 200}, {}), screens[1].visible);
    // Midpoint off every screen: the largest overlap wins.
    EXPECT_EQ(visibleFrameAmongScreens(screens, {1000, 900, 600, 400}, {}), screens[1].visible);
    EXPECT_EQ(visibleFrameAmongScreens({}, {0, 0, 10, 10}, {0, 0, 640, 480}), (Rect{0, 0, 640, 480}));

    const std::vector<Rect> displays = {{0, 0, 1280, 800}, {1280, 0, 1920, 110}};
    EXPECT_EQ(visibleFrameFromDisplayBounds(displays, {100, 100, 200, 200}, {}), (Rect{0, 25, 1280, 775}));
    EXPECT_EQ(visibleFrameFromDisplayBounds(displays, {1300, 10, 50, 50}, {}), (Rect{1280, 25, 1920, 100}));
    EXPECT_EQ(visibleFrameFromDisplayBounds({}, {0, 0, 10, 10}, {0, 0, 640, 480}), (Rect{0, 25, 640, 455}));
}

}  // namespace
}  // namespace tavlin
