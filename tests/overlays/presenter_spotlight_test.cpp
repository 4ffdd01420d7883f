#include "TavlinMac/overlays/presenter_spotlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

class RecordingSpotlightSurface final : public SpotlightSurface {
  public:
    std::optional<Rect> screen = Rect{0, 0, 1440, 900};
    std::optional<Rect> shown;
    std::vector<std::string> calls;
    Rect circle;
    Point laser;

    std::optional<Rect> mainScreenFrame() override { return screen; }
    std::optional<Rect> shownFrame() const override { return shown; }
    void open(const Rect& frame) override {
        shown = frame;
        calls.push_back("open " + std::to_string(int(frame.width)) + "x" + std::to_string(int(frame.height)));
    }
    void drawSpotlight(const Rect& c) override {
        circle = c;
        calls.push_back("spotlight");
    }
    void drawLaser(Point p) override {
        laser = p;
        calls.push_back("laser");
    }
    void close() override {
        if (shown) calls.push_back("close");
        shown.reset();
    }
};

struct SpotlightRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainActor> main = std::make_shared<ManualMainActor>(clock);
    std::shared_ptr<RecordingSpotlightSurface> surface = std::make_shared<RecordingSpotlightSurface>();
    std::shared_ptr<PresenterSpotlight> spotlight = std::make_shared<PresenterSpotlight>(surface, main);

    void send(CVPresenterPointerMode mode, float x, float y) {
        spotlight->update(mode, x, y);
        main->runPending();
    }
};

TEST(PresenterSpotlight, RadiusFollowsTheShorterSideWithinItsBounds) {
    struct Case {
        double w, h, r;
    };
    for (const Case& c : {Case{1440, 900, 117}, Case{1920, 1080, 140.4}, Case{2560, 1440, 155}, Case{1024, 640, 90}}) {
        EXPECT_NEAR(PresenterSpotlight::spotlightRadius(c.w, c.h), c.r, 1e-9) << c.w << "x" << c.h;
    }
}

TEST(PresenterSpotlight, PositionsAreClampedToTheScreen) {
    struct Case {
        double x, y;
        Point p;
    };
    for (const Case& c : {Case{0.5, 0, {720, 0}}, Case{0, 1, {0, 900}}, Case{1.3, 0.5, {1440, 450}},
                          Case{0.25, -0.2, {360, 0}}}) {
        EXPECT_EQ(PresenterSpotlight::pointerPoint(1440, 900, c.x, c.y), c.p) << c.x << "," << c.y;
    }
}

TEST(PresenterSpotlight, UpdatesArriveOnTheMainThreadAndDrawTheMode) {
    SpotlightRig rig;
    rig.spotlight->update(CVPresenterPointerMode::spotlight, 0.5f, 0.5f);
    EXPECT_TRUE(rig.surface->calls.empty());  // nothing before the main thread runs it
    rig.main->runPending();
    EXPECT_EQ(rig.surface->calls, (std::vector<std::string>{"open 1440x900", "spotlight"}));
    EXPECT_EQ(rig.surface->circle, (Rect{720 - 117, 450 - 117, 234, 234}));
    rig.send(CVPresenterPointerMode::laser, 0.5f, 0.f);
    EXPECT_EQ(rig.surface->calls.back(), "laser");
    EXPECT_EQ(rig.surface->laser, (Point{720, 0}));
    rig.send(CVPresenterPointerMode::hidden, 0.5f, 0.5f);
    EXPECT_EQ(rig.surface->calls.back(), "close");
    EXPECT_EQ(rig.surface->calls.size(), 4u);  // the window was reused between modes
}

TEST(PresenterSpotlight, UpdatesFasterThanTheMainThreadDrawOnlyTheNewest) {
    SpotlightRig rig;
    for (int i = 0; i <= 1000; ++i) {
        rig.spotlight->update(i % 2 ? CVPresenterPointerMode::spotlight : CVPresenterPointerMode::laser,
                              float(i) / 1000, 0.5f);
        ASSERT_EQ(rig.spotlight->pendingWork(), 1u) << i;
    }
    rig.main->runPending();
    EXPECT_EQ(rig.main->posts(), 1u);
    EXPECT_EQ(rig.spotlight->pendingWork(), 0u);
    EXPECT_EQ(rig.surface->calls, (std::vector<std::string>{"open 1440x900", "laser"}));
    EXPECT_EQ(rig.surface->laser, (Point{1440, 450}));
    // An update that changes nothing still counts: it keeps the pointer up past the first one's watchdog.
    rig.main->advance(9);
    rig.send(CVPresenterPointerMode::laser, 1.0f, 0.5f);
    rig.main->advance(9);
    EXPECT_TRUE(rig.surface->shown);
}

TEST(PresenterSpotlight, TheWatchdogRemovesItTenSecondsAfterTheLastUpdate) {
    SpotlightRig rig;
    rig.send(CVPresenterPointerMode::laser, 0.1f, 0.1f);
    rig.main->advance(9);
    rig.send(CVPresenterPointerMode::laser, 0.2f, 0.1f);
    rig.main->advance(9.9);
    EXPECT_TRUE(rig.surface->shown);
    rig.main->advance(0.2);
    EXPECT_FALSE(rig.surface->shown);
    rig.send(CVPresenterPointerMode::spotlight, 0.2f, 0.1f);
    EXPECT_EQ(rig.surface->calls.back(), "spotlight");
    EXPECT_EQ(rig.surface->calls[rig.surface->calls.size() - 2], "open 1440x900");
}

TEST(PresenterSpotlight, ANewScreenFrameGetsANewWindowAndNoScreenDropsTheUpdate) {
    SpotlightRig rig;
    rig.send(CVPresenterPointerMode::spotlight, 0.5f, 0.5f);
    rig.surface->screen = Rect{0, 0, 1920, 1080};
    rig.send(CVPresenterPointerMode::spotlight, 0.5f, 0.5f);
    EXPECT_EQ(rig.surface->calls,
              (std::vector<std::string>{"open 1440x900", "spotlight", "close", "open 1920x1080", "spotlight"}));
    EXPECT_NEAR(rig.surface->circle.width, 2 * 140.4, 1e-9);
    rig.surface->screen.reset();
    rig.send(CVPresenterPointerMode::laser, 0.5f, 0.5f);
    EXPECT_EQ(rig.surface->calls.back(), "spotlight");
}

}  // namespace
}  // namespace tavlin
