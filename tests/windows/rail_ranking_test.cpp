#include "TavlinMac/windows/rail_ranking.h"

#include <gtest/gtest.h>

#include "TavlinMac/windows/window_owners.h"
#include "tests/windows/rail_fakes.h"

namespace tavlin {
namespace {

RankedItem ranked(const std::string& id, bool stage, bool strip, double y, int z) {
    RankedItem r;
    r.item.id = id;
    r.isFullOnStage = stage;
    r.isStageStrip = strip;
    r.stripY = y;
    r.cgZIndex = z;
    return r;
}

TEST(RailRankOrder, StageThenStripThenDepthThenID) {
    struct Case {
        RankedItem a, b;
        bool aFirst, bFirst;
    };
    const Case cases[] = {
        {ranked("s", true, false, 99999, 5), ranked("t", false, true, 10, 0), true, false},
        {ranked("s1", true, false, 99999, 2), ranked("s2", true, false, 99999, 1), false, true},
        {ranked("s1", true, false, 99999, 1), ranked("s0", true, false, 99999, 1), false,
         false},  // equal z on stage
        {ranked("t1", false, true, 100, 4), ranked("t2", false, true, 102, 1), false, true},  // same row: z
        {ranked("t1", false, true, 100, 4), ranked("t2", false, true, 110, 1), true, false},  // rows: y
        {ranked("t", false, true, 900, 50), ranked("o", false, false, 99999, 0), true, false},
        {ranked("o1", false, false, 99999, 3), ranked("o2", false, false, 99999, 7), true, false},
        {ranked("pid:b", false, false, 99999, 99999), ranked("pid:a", false, false, 99999, 99999), false,
         true},
        {ranked("x", false, false, 99999, 99999), ranked("x", false, false, 99999, 99999), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(railRankOrder(c.a, c.b), c.aFirst) << c.a.item.id << " vs " << c.b.item.id;
        EXPECT_EQ(railRankOrder(c.b, c.a), c.bFirst) << c.b.item.id << " vs " << c.a.item.id;
    }
}

TEST(RailRankOrder, SortIsStable) {
    std::vector<RankedItem> items = {ranked("late", false, false, 99999, 99999),
                                     ranked("b", true, false, 99999, 3), ranked("a", true, false, 99999, 3),
                                     ranked("strip", false, true, 40, 0)};
    sortRankedItems(items);
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(i.item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "strip", "late"}));
}

TEST(SystemWindowOwnerNames, HoldsTheTwentyNamesAndTheLinuxDesktopSurfacesExactly) {
    // The twenty names of the original system, and nine Linux desktops, docks and widgets.
    EXPECT_EQ(systemWindowOwnerNames().size(), 29u);
    for (const char* name : {"程序坞", "Dock", "Xfdesktop", "Conky", "Plank", "Tint2"})
        EXPECT_TRUE(systemWindowOwnerNames().contains(name)) << name;
    for (const char* name : {"dock", "conky ", "Files", "Firefox"})
        EXPECT_FALSE(systemWindowOwnerNames().contains(name)) << name;
}

class FrontmostOwnerTest : public ::testing::Test {
  protected:
    RailScene scene;

    void frontmost(int32_t pid, std::optional<bool> answer) {
        const auto app = scene.addApp(pid, "app" + std::to_string(pid));
        if (answer) scene.ax->putAttribute(app, "AXFrontmost", *answer);
    }
    std::optional<FrontmostWindowOwner> owner() { return frontmostWindowOwner(scene.services()); }
};

TEST_F(FrontmostOwnerTest, OwnProcessOnlyWhileItIsFrontmost) {
    scene.addServerWindow(1, RailScene::ownPID, "Tavlin", {0, 0, 400, 300});
    scene.addServerWindow(2, 100, "Editor", {0, 0, 400, 300});
    frontmost(100, true);
    scene.workspace->setFrontmost(RunningApplication{"tavlin", "Tavlin", RailScene::ownPID});
    EXPECT_EQ(owner(), (FrontmostWindowOwner{RailScene::ownPID, "self/Tavlin"}));
    scene.workspace->setFrontmost(RunningApplication{"editor", "Editor", 100});
    EXPECT_EQ(owner(), (FrontmostWindowOwner{100, "ax/Editor"}));
    EXPECT_EQ(scene.ax->messagingTimeout(scene.appElements.at(100)), 0.35);
}

TEST_F(FrontmostOwnerTest, SkipsSystemOwnersAndFallsBackToTheTopmost) {
    scene.addServerWindow(1, 50, "Dock", {0, 0, 400, 300});
    scene.addServerWindow(2, 100, "Editor", {0, 0, 400, 300});
    scene.addServerWindow(3, 100, "Editor", {0, 0, 400, 300});
    scene.addServerWindow(4, 200, "Mail", {0, 0, 400, 300});
    scene.addServerWindow(5, 300, "Hidden", {0, 0, 400, 300}, false);
    frontmost(50, true);
    frontmost(100, std::nullopt);
    frontmost(200, false);
    EXPECT_EQ(owner(), (FrontmostWindowOwner{100, "z/Editor"}));

    const auto owners = onScreenWindowOwners(scene.windows.get());
    ASSERT_EQ(owners.size(), 3u);  // one entry per process, on screen only
    EXPECT_EQ(owners[1], (WindowOwner{100, "Editor"}));
}

TEST_F(FrontmostOwnerTest, NoAnswerWhenTheUnansweredOneIsNotTopmost) {
    scene.addServerWindow(1, 100, "Editor", {0, 0, 400, 300});
    scene.addServerWindow(2, 200, "Mail", {0, 0, 400, 300});
    frontmost(100, false);
    frontmost(200, std::nullopt);
    EXPECT_EQ(owner(), std::nullopt);
    scene.windows->windows.clear();
    EXPECT_EQ(owner(), std::nullopt);
}

}  // namespace
}  // namespace tavlin
