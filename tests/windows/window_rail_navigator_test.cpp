#include "TavlinMac/windows/window_rail_navigator.h"

#include <gtest/gtest.h>

#include "TavlinMac/windows/rail_snapshot.h"
#include "tests/windows/window_action_rig.h"

namespace tavlin {
namespace {

class WindowRailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        editor = rig.addWindow(100, "Editor", {100, 100, 600, 400}, {.title = "notes.txt", .wid = 1000});
        viewer = rig.addWindow(200, "Viewer", {200, 150, 700, 500}, {.title = "pic.png", .wid = 2000});
        mail = rig.addWindow(300, "Mail", {300, 200, 640, 480}, {.title = "Inbox", .wid = 3000});
        rig.setFront(100, "Editor");
        // Activating an application brings it to the front.
        std::vector<RunningApplication> running;
        for (const auto& app : rig.scene.apps) running.push_back(app.app);
        rig.scene.workspace->setRunning(running);
    }

    void onKeyLane(std::function<void(WindowRailNavigator&)> work) {
        rig.engine->keyLane().async([this, work] { work(*rig.rail); });
        rig.idle();
    }
    void advance(double seconds) {
        rig.clock->advance(seconds);
        rig.idle();
    }
    std::vector<std::string> switched() { return rig.switched.snapshot(); }
    std::vector<int32_t> activations() { return rig.scene.workspace->activations(); }
    long raises(AccessibilityElement window) {
        const auto lines = rig.ax->lines();
        return std::count(lines.begin(), lines.end(), "DO " + std::to_string(window.id) + " AXRaise");
    }

    WindowActionRig rig;
    AccessibilityElement editor, viewer, mail;
};

TEST_F(WindowRailTest, SnapshotListsTheScriptedWindows) {
    std::vector<std::string> ids;
    for (const auto& item : railSnapshot(rig.context->services)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"wid:1000", "wid:2000", "wid:3000"}));
}

TEST_F(WindowRailTest, StepActivatesTheNextWindowAndFollowsUpOnce) {
    onKeyLane([](WindowRailNavigator& rail) { rail.stepWindowRail(1); });
    EXPECT_EQ(activations(), (std::vector<int32_t>{200}));
    EXPECT_EQ(switched(), (std::vector<std::string>{"switched Viewer pic.png"}));
    EXPECT_EQ(raises(viewer), 1);

    advance(0.13);
    EXPECT_EQ(switched().size(), 1u);
    advance(0.01);
    EXPECT_EQ(switched(), (std::vector<std::string>{"switched Viewer pic.png", "switched -"}));
    advance(1.0);
    EXPECT_EQ(switched().size(), 2u);
    EXPECT_TRUE(rig.rail->mirror().isLocked());
}

TEST_F(WindowRailTest, ANewerStepSilencesTheOlderFollowUps) {
    onKeyLane([](WindowRailNavigator& rail) { rail.stepWindowRail(1); });
    advance(0.1);
    onKeyLane([](WindowRailNavigator& rail) { rail.stepWindowRail(1); });
    EXPECT_EQ(activations(), (std::vector<int32_t>{200, 300}));
    advance(0.05);  // the first step's follow-up would be due now
    EXPECT_EQ(switched().size(), 2u);
    advance(0.1);
    EXPECT_EQ(switched().back(), "switched -");
    EXPECT_EQ(switched().size(), 3u);
}

TEST_F(WindowRailTest, AWindowOnAnotherDesktopIsFocusedAgainAtBothFollowUps) {
    for (auto& w : rig.scene.windows->windows) {
        if (w.pid == 300) w.onScreen = false;
    }
    onKeyLane([](WindowRailNavigator& rail) { rail.focusRailItem("wid:3000"); });
    EXPECT_EQ(raises(mail), 1);
    advance(0.14);
    EXPECT_EQ(raises(mail), 2);
    advance(0.41);
    EXPECT_EQ(raises(mail), 3);
    EXPECT_EQ(switched(), (std::vector<std::string>{"switched Mail Inbox", "switched -", "switched -"}));
}

TEST_F(WindowRailTest, FrontChangesJustAfterARailActivationAreIgnored) {
    onKeyLane([](WindowRailNavigator& rail) { rail.stepWindowRail(1); });
    ASSERT_TRUE(rig.rail->mirror().isLocked());
    advance(0.3);
    rig.engine->frontAppDidChange(100, "notes.txt");  // within 0.45 s of any activation
    rig.idle();
    EXPECT_TRUE(rig.rail->mirror().isLocked());
    advance(0.2);
    rig.engine->frontAppDidChange(200, "pic.png");  // the rail's own activation, within 1.0 s
    rig.idle();
    EXPECT_TRUE(rig.rail->mirror().isLocked());
    rig.engine->frontAppDidChange(100, "notes.txt");
    rig.idle();
    const LinearWindowRailState mirror = rig.rail->mirror();
    EXPECT_FALSE(mirror.isLocked());
    EXPECT_EQ(mirror.mruIDs().front(), "wid:1000");
}

TEST_F(WindowRailTest, ListShowsTheLockThenRecencyOrderAfterSixSeconds) {
    onKeyLane([](WindowRailNavigator& rail) { rail.stepWindowRail(2); });
    WindowRailList list = rig.rail->windowRailList();
    EXPECT_TRUE(list.locked);
    EXPECT_EQ(list.activeIndex, 2);
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.rows[2].id, "wid:3000");

    rig.setFront(300, "Mail");
    advance(6.0);
    list = rig.rail->windowRailList();
    EXPECT_FALSE(list.locked);
    EXPECT_EQ(list.activeIndex, 0);
    EXPECT_EQ(list.rows.front().id, "wid:3000");
}

TEST_F(WindowRailTest, PeekReturnsToTheWindowInFrontBeforeIt) {
    rig.engine->windowPeek("begin", std::string("wid:2000"));
    rig.engine->windowPeek(" Switch\n", std::string("wid:3000"));
    rig.engine->windowPeek("end", std::nullopt);
    rig.idle();
    EXPECT_EQ(activations(), (std::vector<int32_t>{200, 300, 100}));
    EXPECT_TRUE(switched().empty());
    EXPECT_EQ(raises(editor), 1);
    advance(0.08);
    EXPECT_EQ(raises(editor), 2);

    // Commit without an id takes the window peeked at.
    rig.engine->windowPeek("begin", std::string("wid:2000"));
    rig.engine->windowPeek("commit", std::nullopt);
    rig.idle();
    EXPECT_EQ(switched(), (std::vector<std::string>{"switched Viewer pic.png"}));
}

TEST_F(WindowRailTest, CloseByIdPressesThatWindowsButtonOnly) {
    const auto viewerClose = rig.addButton(viewer, "AXCloseButton");
    rig.addButton(editor, "AXCloseButton");
    onKeyLane([](WindowRailNavigator& rail) { rail.closeRailItem(" wid:2000 "); });
    std::vector<std::string> presses;
    for (const auto& line : rig.ax->lines()) {
        if (line.ends_with("AXPress")) presses.push_back(line);
    }
    EXPECT_EQ(presses, (std::vector<std::string>{"DO " + std::to_string(viewerClose.id) + " AXPress"}));
    advance(0.18);
    EXPECT_EQ(switched(), (std::vector<std::string>{"switched -"}));

    // A window that cannot be found with confidence is left alone.
    rig.ax->clear();
    onKeyLane([](WindowRailNavigator& rail) { rail.closeRailItem("wid:9999"); });
    EXPECT_TRUE(rig.ax->lines().empty());
}

}  // namespace
}  // namespace tavlin
