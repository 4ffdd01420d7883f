#include "TavlinMac/windows/rail_snapshot.h"

#include <gtest/gtest.h>
#include <limits>

#include "tests/windows/rail_fakes.h"

namespace tavlin {
namespace {

using IDs = std::vector<std::string>;

IDs ids(const std::vector<RailWindowItem>& items) {
    IDs out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

class RailSnapshotTest : public ::testing::Test {
  protected:
    RailScene scene;
    RailMetaCache cache;

    std::vector<RailWindowItem> snapshot() { return railSnapshot(scene.services(), cache); }
};

TEST_F(RailSnapshotTest, MatchesAccessibilityWindowsToListedWindowsFrontToBack) {
    scene.addApp(100, "Editor");
    scene.addApp(200, "Mail");
    scene.addAXWindow(100, {"notes.txt \u2014 Editor", {100, 100, 800, 600}});
    scene.addAXWindow(200, {"Inbox - Mail", {210, 150, 900, 700}, false, "AXStandardWindow", true});
    // The frames the window server gives include decorations: within the match tolerance.
    scene.addServerWindow(50, 0, "", {0, 0, 1920, 30});  // no process
    scene.addServerWindow(21, 200, "Mail", {205, 128, 910, 722});
    scene.addServerWindow(11, 100, "Editor", {98, 78, 804, 624});
    scene.addServerWindow(60, RailScene::ownPID, "Tavlin", {0, 0, 800, 600});  // this program

    const auto items = snapshot();
    ASSERT_EQ(ids(items), (IDs{"wid:21", "wid:11"}));
    EXPECT_EQ(items[0].title, "Inbox");
    EXPECT_EQ(items[0].frame, (Rect{210, 150, 900, 700}));  // the accessibility frame
    EXPECT_EQ(items[0].windowNumber, 21);
    EXPECT_EQ(items[0].bundleID, "org.example.Mail");
    EXPECT_TRUE(items[0].isOnScreen);
    EXPECT_EQ(items[1].title, "notes.txt");
    EXPECT_EQ(items[1].appName, "Editor");
    // A hung application may stall the rail only briefly, per message.
    EXPECT_EQ(scene.ax->messagingTimeout(scene.appElements.at(100)), 0.08);
}

TEST_F(RailSnapshotTest, ListFiltersDropSystemTinyInvisibleAndPlaceholderWindows) {
    scene.addApp(100, "Editor");
    scene.addApp(300, "Spotlight");
    scene.addApp(400, "Agent", false);  // not a regular application
    scene.addApp(RailScene::ownPID, "Tavlin");
    scene.addServerWindow(1, 500, "Dock", {0, 1000, 1920, 80});
    scene.addServerWindow(2, 100, "Editor", {0, 0, 500, 500}, false);  // off-screen placeholder
    scene.addServerWindow(3, 100, "Editor", {0.5, 0, 64, 64}, false);  // off-screen placeholder
    scene.addServerWindow(4, 100, "Editor", {10, 10, 50, 50});         // too small
    scene.addServerWindow(5, 100, "Editor", {10, 10, 900, 700}).alpha = 0;
    scene.addServerWindow(6, 100, "Editor", {10, 10, 900, 700}).layer = 3;
    scene.addServerWindow(7, 100, "Editor", {0, 0, 500, 500}, true, "Shown");  // the same size on screen
    scene.addServerWindow(8, 300, "Spotlight", {0, 0, 700, 500});
    scene.addServerWindow(9, 400, "Agent", {0, 0, 700, 500});

    // Without accessibility windows, an application contributes at most one listed window.
    EXPECT_EQ(ids(snapshot()), (IDs{"wid:7"}));
    EXPECT_EQ(snapshot()[0].title, "Shown");
}

TEST_F(RailSnapshotTest, UnlistedWindowsGetSynthesisedIDs) {
    scene.addApp(100, "Solo");
    scene.addAXWindow(100, {"Only", {0, 0, 640, 480}});
    scene.addApp(200, "Notes");
    scene.addAXWindow(200, {"Notes", {0, 0, 640, 480}});
    scene.addAXWindow(200, {"Notes", {40, 40, 640, 480}});
    scene.addApp(300, "Paint");
    scene.addAXWindow(300, {"", {0, 0, 800.7, 600.2}});
    scene.addAXWindow(300, {"", {30, 30, 800, 600}});
    scene.addAXWindow(300, {"tiny", {0, 0, 199, 600}});  // too narrow for the rail
    const auto unbounded = scene.addAXWindow(300, {"huge", {0, 0, 800, 600}});
    scene.ax->putAttribute(unbounded, "AXSize", Size{std::numeric_limits<double>::infinity(), 600});

    const auto items = snapshot();
    EXPECT_EQ(ids(items), (IDs{"pid:100:main", "pid:200:ax:Notes:0", "pid:200:ax:Notes:1",
                               "pid:300:ax:800x600:0", "pid:300:ax:800x600:1"}));
    EXPECT_EQ(items[0].windowNumber, 0);
    EXPECT_FALSE(items[0].isOnScreen);
}

TEST_F(RailSnapshotTest, MinimisedWindowsStayOff) {
    scene.addApp(100, "Editor");
    scene.addAXWindow(100, {"Open", {100, 100, 800, 600}});
    scene.addAXWindow(100, {"Docked", {300, 200, 700, 500}, true});
    scene.addServerWindow(11, 100, "Editor", {100, 100, 800, 600});
    scene.addServerWindow(12, 100, "Editor", {310, 210, 700, 500}, false);
    EXPECT_EQ(ids(snapshot()), (IDs{"wid:11"}));

    // Nothing but minimised windows, as many as listed ones: nothing at all.
    scene.addApp(200, "Viewer");
    scene.addAXWindow(200, {"Gone", {0, 0, 1920, 1080}, true});
    scene.addServerWindow(21, 200, "Viewer", {900, 900, 640, 400}, false);
    EXPECT_EQ(ids(snapshot()), (IDs{"wid:11"}));
}

TEST_F(RailSnapshotTest, WindowOnAnotherDesktopKeepsItsCachedTitleAndFrame) {
    scene.addApp(100, "Editor");
    const auto moved = scene.addAXWindow(100, {"plan.md \u2014 Editor", {100, 100, 800, 600}});
    scene.addAXWindow(100, {"Other", {900, 100, 700, 500}});
    scene.addServerWindow(11, 100, "Editor", {100, 100, 800, 600}, true, "plan.md \u2014 Editor");
    scene.addServerWindow(12, 100, "Editor", {900, 100, 700, 500});
    ASSERT_EQ(ids(snapshot()), (IDs{"wid:11", "wid:12"}));

    // Moved to desktop 2: accessibility no longer sees it, the server lists it off screen elsewhere.
    const auto app = scene.appElements.at(100);
    auto windows = std::get<std::vector<AccessibilityElement>>(scene.ax->attributesOf(app).at("AXWindows"));
    std::erase(windows, moved);
    scene.ax->putAttribute(app, "AXWindows", windows);
    scene.windows->windows[0].onScreen = false;
    scene.windows->windows[0].frame = {5000, 5000, 800, 600};
    scene.windows->windows[0].title = "renamed";

    const auto items = snapshot();
    ASSERT_EQ(ids(items), (IDs{"wid:12", "wid:11"}));
    EXPECT_EQ(items[1].title, "plan.md");
    EXPECT_EQ(items[1].frame, (Rect{100, 100, 800, 600}));
    EXPECT_FALSE(items[1].isOnScreen);

    // Once the window server forgets it, so does the cache.
    scene.windows->windows.erase(scene.windows->windows.begin());
    snapshot();
    EXPECT_FALSE(cache.copy().contains(11));
}

TEST_F(RailSnapshotTest, FullScreenWindowElsewhereJoinsWithoutCache) {
    scene.addApp(100, "Player");
    scene.addAXWindow(100, {"Library", {100, 100, 800, 600}});
    scene.addServerWindow(11, 100, "Player", {100, 100, 800, 600});
    scene.addServerWindow(12, 100, "Player", {3, -2, 1920, 1084}, false, "Movie \u2014 Player");
    scene.addServerWindow(13, 100, "Player", {100, 100, 700, 400}, false);  // unknown, not full: left out
    const auto items = snapshot();
    ASSERT_EQ(ids(items), (IDs{"wid:11", "wid:12"}));
    EXPECT_EQ(items[1].title, "Movie");
    EXPECT_EQ(items[1].frame, (Rect{3, -2, 1920, 1084}));
}

TEST(RailAdmission, KnownThenDisplayFillingThenOneCandidate) {
    const std::vector<Rect> displays = {{0, 0, 1920, 1080}};
    const std::vector<CrossSpaceCGWindowInfo> list = {
        {1, {400, 300, 500, 400}, false, 5, ""},  // large and visible
        {2, {10, 200, 120, 90}, false, 3, ""},    // strip thumbnail
        {3, {-5000, 0, 900, 700}, false, 1, ""},  // far away
        {4, {0, 0, 1920, 1080}, false, 9, ""},    // fills the display
    };
    const auto wids = [](const std::vector<CrossSpaceCGWindowInfo>& admitted) {
        std::vector<int64_t> out;
        for (const auto& w : admitted) out.push_back(w.wid);
        return out;
    };
    EXPECT_EQ(wids(admitCrossSpaceWindows(list, displays, {}, {3}, true)), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(wids(admitCrossSpaceWindows({list[0], list[1], list[2]}, displays, {}, {}, true)),
              (std::vector<int64_t>{}));
    EXPECT_EQ(wids(admitCrossSpaceWindows({list[0], list[1], list[2]}, displays, {}, {}, false)),
              (std::vector<int64_t>{2}));
    EXPECT_EQ(wids(admitCrossSpaceWindows({list[0], list[2]}, {}, {}, {}, false)), (std::vector<int64_t>{1}));
    // A window where a minimised one was is its shadow; left-over minimised frames outnumbering the
    // rest mean nothing joins.
    EXPECT_EQ(wids(admitCrossSpaceWindows({list[0], list[3]}, displays, {{410, 310, 500, 400}}, {}, false)),
              (std::vector<int64_t>{4}));
    EXPECT_EQ(wids(admitCrossSpaceWindows({list[0]}, displays, {{0, 0, 10, 10}}, {1}, false)),
              (std::vector<int64_t>{}));
    EXPECT_TRUE(admitCrossSpaceWindows({}, displays, {}, {}, false).empty());
}

TEST(RailGeometry, StageTestsAndDisplayBounds) {
    EXPECT_TRUE(isFullOnStage({1, 1, {0, 0, 240, 160}, true, 0, ""}));
    EXPECT_FALSE(isFullOnStage({1, 1, {0, 0, 240, 160}, false, 0, ""}));
    EXPECT_TRUE(isStageStrip({1, 1, {0, 0, 239, 400}, true, 0, ""}));
    EXPECT_FALSE(isStageStrip({1, 1, {0, 0, 59, 100}, true, 0, ""}));
    EXPECT_TRUE(fillsDisplay({{0, 0, 1920, 1080}}, {6, 6, 1914, 1074}));
    EXPECT_FALSE(fillsDisplay({{0, 0, 1920, 1080}}, {7, 0, 1920, 1080}));
    EXPECT_FALSE(fillsDisplay({{0, 0, 600, 400}}, {0, 0, 600, 400}));

    FakeDisplays displays(
        std::vector<DisplayInfo>{{1, "a", {0, 0, 1920, 1080}, true}, {2, "b", {1920, 0, 0, 0}, false}});
    EXPECT_EQ(activeDisplayBounds(&displays), (std::vector<Rect>{{0, 0, 1920, 1080}}));
    EXPECT_TRUE(activeDisplayBounds(nullptr).empty());
}

TEST(RailMetaCacheMerge, RemovesThenReplaces) {
    RailMetaMap cache = {{1, {10, "one", {}}}, {2, {10, "two", {}}}};
    mergeRailMetaCache(cache, {1, 2}, {{2, {11, "new", {}}}, {3, {12, "three", {}}}});
    EXPECT_EQ(cache, (RailMetaMap{{2, {11, "new", {}}}, {3, {12, "three", {}}}}));
}

class RailFrontIDTest : public RailSnapshotTest {
  protected:
    RailWindowItem item(const std::string& id, int32_t pid, const std::string& title, Rect frame,
                        bool onScreen) {
        RailWindowItem out;
        out.id = id;
        out.pid = pid;
        out.appName = "Editor";
        out.title = title;
        out.frame = frame;
        out.isOnScreen = onScreen;
        return out;
    }
};

TEST_F(RailFrontIDTest, PicksTheFocusedWindowByFrameThenTitle) {
    scene.addApp(100, "Editor");
    const std::vector<RailWindowItem> items = {
        item("wid:1", 200, "x", {}, false),
        item("wid:2", 100, "a", {0, 0, 800, 600}, false),
        item("wid:3", 100, "b", {500, 0, 800, 600}, true),
        item("wid:4", 100, "b", {505, 5, 800, 600}, true),
    };
    const auto services = scene.services();
    EXPECT_EQ(railIDForFrontWindow(services, {}, 100, ""), std::nullopt);
    EXPECT_EQ(railIDForFrontWindow(services, {items[0]}, 100, ""), "wid:1");
    EXPECT_EQ(railIDForFrontWindow(services, {items[0], items[1]}, 100, ""), "wid:2");
    // No focused window: the hint, else the first on screen.
    EXPECT_EQ(railIDForFrontWindow(services, items, 100, "a"), "wid:2");
    EXPECT_EQ(railIDForFrontWindow(services, items, 100, ""), "wid:3");

    const auto focused =
        scene.addAXWindow(100, {"b \u2014 Editor", {506, 6, 800, 600}, false, "AXStandardWindow", true});
    EXPECT_EQ(railIDForFrontWindow(services, items, 100, "a"), "wid:3");  // two frame matches, first titled b
    scene.ax->putAttribute(focused, "AXPosition", Point{2, 2});
    EXPECT_EQ(railIDForFrontWindow(services, items, 100, "b"), "wid:2");  // one frame match
    scene.ax->putAttribute(focused, "AXPosition", Point{3000, 0});
    EXPECT_EQ(railIDForFrontWindow(services, items, 100, "a"), "wid:3");  // no match: the focused title wins
}

}  // namespace
}  // namespace tavlin
