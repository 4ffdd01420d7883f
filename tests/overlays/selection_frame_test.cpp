// The live selection frame on fake windows, fake displays and a manual main thread and clock.

#include "TavlinMac/overlays/selection_frame.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fake_displays.h"
#include "tests/support/fake_session.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

struct WindowRecord {
    bool visible = false;
    bool becomesViewable = true;  // false: shown but never viewable (never mapped)
    bool closed = false;
    Rect frame{0, 0, 100, 100};
    std::vector<FrameDrawing> drawings;
    int fronts = 0;
    int clears = 0;
};

class RecordingFrameWindow final : public FrameWindow {
  public:
    explicit RecordingFrameWindow(std::shared_ptr<WindowRecord> record) : r_(std::move(record)) {}
    bool isVisible() const override { return r_->visible; }
    Rect frame() const override { return r_->frame; }
    void setFrame(const Rect& frame) override { r_->frame = frame; }
    void draw(const FrameDrawing& drawing) override { r_->drawings.push_back(drawing); }
    void clearAll() override { ++r_->clears; }
    void bringToFront(bool) override {
        ++r_->fronts;
        r_->visible = r_->becomesViewable;
    }
    void orderOut() override { r_->visible = false; }
    void close() override { r_->closed = true; }

  private:
    std::shared_ptr<WindowRecord> r_;
};

class RecordingFrameSurface final : public FrameSurface {
  public:
    std::vector<std::shared_ptr<WindowRecord>> windows;
    bool nextViewable = true;
    std::map<uint32_t, double> scales;
    std::optional<double> main = 1.0;

    bool canDraw() const override { return true; }
    std::unique_ptr<FrameWindow> makeWindow() override {
        windows.push_back(std::make_shared<WindowRecord>());
        windows.back()->becomesViewable = nextViewable;
        return std::make_unique<RecordingFrameWindow>(windows.back());
    }
    std::optional<double> scaleOf(uint32_t id) override {
        const auto found = scales.find(id);
        if (found == scales.end()) return std::nullopt;
        return found->second;
    }
    std::optional<double> mainScale() override { return main; }
    WindowRecord& last() { return *windows.back(); }
};

LiveOverlayAnnotation pen() {
    LiveOverlayAnnotation a;
    a.kind = "pen";
    a.color = {1, 0, 0};
    a.lineWidth = 0.01;
    a.points = {{0.5, 0.5}};
    return a;
}

struct Harness {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainActor> main = std::make_shared<ManualMainActor>(clock);
    std::shared_ptr<RecordingFrameSurface> surface = std::make_shared<RecordingFrameSurface>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{
        makeDisplay(1, Rect{0, 0, 1512, 982}, true), makeDisplay(7, Rect{1512, 0, 800, 600})});
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<LiveSelectionFrame> frame;

    Harness() {
        surface->scales = {{1, 2.0}, {7, 1.0}};
        frame = LiveSelectionFrame::create({surface, displays, main, clock, workspace, session});
    }
    const FrameDrawing& drawn() { return surface->last().drawings.back(); }
};

TEST(LiveSelectionFrame, BurstsCoalesceIntoOneDrainOfTheLast) {
    Harness h;
    std::thread sender([&] {
        for (int i = 1; i <= 100; ++i) h.frame->update(true, std::nullopt, 0.001 * i, 0.1, 0.5, 0.5);
    });
    sender.join();
    EXPECT_EQ(h.main->posts(), 1u);
    h.main->runPending();
    ASSERT_EQ(h.surface->windows.size(), 1u);
    ASSERT_EQ(h.surface->last().drawings.size(), 1u);
    EXPECT_NEAR(h.drawn().localRect->x, 0.1 * 1512, 1e-9);
    EXPECT_TRUE(h.frame->isWindowVisible());

    // Show false then true shows; the reverse hides.
    h.frame->update(false, std::nullopt, 0, 0, 0, 0);
    h.frame->update(true, std::nullopt, 0.2, 0.2, 0.3, 0.3);
    h.main->runPending();
    EXPECT_TRUE(h.frame->isWindowVisible());
    h.frame->update(true, std::nullopt, 0.2, 0.2, 0.3, 0.3);
    h.frame->update(false, std::nullopt, 0, 0, 0, 0);
    h.main->runPending();
    EXPECT_FALSE(h.frame->isWindowVisible());

    // A hide between an update and its drain: nothing is applied.
    h.frame->update(true, std::nullopt, 0.2, 0.2, 0.3, 0.3);
    h.frame->hide();
    const size_t drawings = h.surface->last().drawings.size();
    h.main->runPending();
    EXPECT_FALSE(h.frame->isWindowVisible());
    EXPECT_EQ(h.surface->last().drawings.size(), drawings);
}

TEST(LiveSelectionFrame, DragUpdatesReplaceTheRoutesAnnotations) {
    Harness h;
    h.frame->apply(std::nullopt, NormalizedRect{0.1, 0.1, 0.5, 0.5}, {pen(), pen(), pen()}, true);
    EXPECT_EQ(h.drawn().annotations.size(), 3u);
    // A drag update keeps a rectangle and drops the annotations.
    h.frame->update(true, std::nullopt, 0.2, 0.2, 0.3, 0.3);
    h.main->runPending();
    EXPECT_TRUE(h.drawn().annotations.empty());
    EXPECT_TRUE(h.drawn().localRect);

    // Annotations alone cover the display without a rectangle.
    h.frame->apply(std::nullopt, std::nullopt, {pen()}, true);
    EXPECT_FALSE(h.drawn().localRect);
    EXPECT_FALSE(h.drawn().pixelSize);
    EXPECT_TRUE(h.frame->isWindowVisible());
    // A width of 0 hides everything, annotations too.
    h.frame->update(true, std::nullopt, 0.2, 0.2, 0, 0.3);
    h.main->runPending();
    EXPECT_FALSE(h.frame->isWindowVisible());
    EXPECT_GE(h.surface->last().clears, 1);
}

TEST(LiveSelectionFrame, SizesAndDisplayFallbacks) {
    struct Case {
        const char* name;
        std::optional<uint32_t> displayID;
        Rect frame;
        double scale;
    };
    const std::vector<Case> cases = {
        {"no id", std::nullopt, {0, 0, 1512, 982}, 2},
        {"id 0", 0u, {0, 0, 1512, 982}, 2},
        {"unknown id", 99u, {0, 0, 1512, 982}, 2},
        {"second display", 7u, {1512, 0, 800, 600}, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        h.frame->apply(c.displayID, NormalizedRect{0.25, 0.5, 0.5, 0.25}, {}, true);
        EXPECT_EQ(h.surface->last().frame, c.frame) << c.name;
        EXPECT_EQ(h.drawn().scale, c.scale) << c.name;
        EXPECT_EQ(h.drawn().localRect->y, 0.5 * c.frame.height) << c.name;
    }
    Harness h;
    h.frame->apply(std::nullopt, NormalizedRect{0, 0, 0.5, 0.25}, {}, true);
    EXPECT_EQ(h.drawn().pixelSize, (PixelSize{1512, 491}));
    // 0.003 × 1512 × 2 = 9.07 and 0.0025 × 982 × 2 = 4.91 round to the nearest pixel.
    h.frame->apply(std::nullopt, NormalizedRect{0, 0, 0.003, 0.0025}, {}, true);
    EXPECT_EQ(h.drawn().pixelSize, (PixelSize{9, 5}));

    // A display of 50 points or less hides; no scale anywhere counts 2.
    h.surface->main.reset();
    h.surface->scales.clear();
    h.displays->setDisplays({makeDisplay(3, Rect{0, 0, 640, 480}, true)});
    h.frame->hide();
    h.frame->apply(3u, NormalizedRect{0, 0, 0.5, 0.5}, {}, true);
    EXPECT_EQ(h.drawn().scale, 2.0);
    h.displays->setDisplays({makeDisplay(3, Rect{0, 0, 50, 480}, true)});
    h.frame->hide();
    h.frame->apply(3u, NormalizedRect{0, 0, 0.5, 0.5}, {}, true);
    EXPECT_FALSE(h.frame->isWindowVisible());
}

TEST(LiveSelectionFrame, TheWatchdogHidesAfterTheLastUpdate) {
    Harness h;
    h.frame->apply(std::nullopt, NormalizedRect{0.1, 0.1, 0.5, 0.5}, {}, true);
    for (int i = 0; i < 200; ++i) {
        h.main->advance(0.5);
        h.frame->update(true, std::nullopt, 0.1, 0.1, 0.5, 0.5);
        h.main->runPending();
        ASSERT_TRUE(h.frame->isWindowVisible()) << i;
    }
    h.main->advance(42.99);
    EXPECT_TRUE(h.frame->isWindowVisible());
    h.main->advance(2.02);
    EXPECT_FALSE(h.frame->isWindowVisible());
    // Re-armed at most every 2 s: far fewer timers than updates.
    EXPECT_LE(h.main->pendingTimers(), 2u);
}

TEST(LiveSelectionFrame, AWindowThatNeverBecameViewableIsRebuiltOncePerShowing) {
    Harness h;
    h.surface->nextViewable = false;
    h.frame->apply(std::nullopt, NormalizedRect{0.1, 0.1, 0.5, 0.5}, {pen()}, true);
    h.surface->nextViewable = true;
    h.main->advance(0.06);
    ASSERT_EQ(h.surface->windows.size(), 2u);
    EXPECT_TRUE(h.surface->windows[0]->closed);
    EXPECT_TRUE(h.frame->isWindowVisible());
    EXPECT_EQ(h.drawn().annotations.size(), 1u);
    h.frame->apply(std::nullopt, NormalizedRect{0.2, 0.1, 0.5, 0.5}, {}, true);
    h.main->advance(0.1);
    EXPECT_EQ(h.surface->windows.size(), 2u);

    // A hide before the check: nothing is rebuilt.
    Harness quick;
    quick.surface->nextViewable = false;
    quick.frame->apply(std::nullopt, NormalizedRect{0.1, 0.1, 0.5, 0.5}, {}, true);
    quick.frame->hide();
    quick.main->advance(0.1);
    EXPECT_EQ(quick.surface->windows.size(), 1u);
}

TEST(LiveSelectionFrame, WakesDesktopsAndDisplayChangesBringItBack) {
    Harness h;
    h.frame->apply(std::nullopt, NormalizedRect{0.1, 0.1, 0.5, 0.5}, {}, true);
    WindowRecord& window = h.surface->last();
    const int fronts = window.fronts;
    h.workspace->notifySpaceChange();
    h.workspace->notifyActivation();
    h.main->runPending();
    EXPECT_EQ(window.fronts, fronts + 2);
    h.displays->setDisplays({makeDisplay(1, Rect{0, 0, 1920, 1080}, true)});
    h.displays->emitChange();
    h.main->runPending();
    EXPECT_EQ(window.frame, (Rect{0, 0, 1920, 1080}));
    const int beforeWake = window.fronts;
    h.session->wake();
    h.main->runPending();
    EXPECT_EQ(window.fronts, beforeWake + 1);

    // Hidden: nothing follows any more.
    h.frame->hide();
    h.session->wake();
    h.workspace->notifySpaceChange();
    h.main->runPending();
    EXPECT_EQ(window.fronts, beforeWake + 1);
    EXPECT_FALSE(h.frame->isWindowVisible());
}

}  // namespace
}  // namespace tavlin
