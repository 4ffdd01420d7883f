#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TavlinMac/system_ui/space_switcher.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

struct Request {
    int direction;
    int steps;
};

TEST(SpaceSwitcher, BurstsAddUpBeforeTheWorkerRunsAndGoOutInBatchesOfFour) {
    struct Case {
        std::vector<Request> requests;
        std::vector<std::string> keys;
    } cases[] = {
        {{{1, 10}}, {"post ctrl+right 4"}},
        {{{1, 3}, {1, 3}}, {"post ctrl+right 4", "post ctrl+right 2"}},
        {{{-1, 2}, {1, 2}}, {}},
        {{{0, 0}}, {"post ctrl+right 1"}},
        {{{-5, -3}}, {"post ctrl+left 1"}},
        {{{-1, 4}, {-1, 4}, {-1, 1}, {1, 2}}, {"post ctrl+left 4", "post ctrl+left 3"}},
    };
    for (const Case& c : cases) {
        SystemUiRig rig;
        SpaceSwitcher spaces(rig.deps);
        for (const Request& r : c.requests) EXPECT_TRUE(spaces.switchSpace(r.direction, r.steps).ok);
        EXPECT_TRUE(spaces.coalescer().busy);
        rig.keys->runLane();
        EXPECT_EQ(rig.keys->lines(), c.keys);
        EXPECT_EQ(spaces.coalescer().busy, false);
        EXPECT_EQ(spaces.coalescer().pendingSteps, 0);
    }
}

TEST(SpaceSwitcher, RequestsDuringAPassAreSentByTheSameWorker) {
    SystemUiRig rig;
    SpaceSwitcher spaces(rig.deps);
    int posts = 0;
    rig.keys->react("ctrl+right", [&] {
        if (++posts == 1) spaces.switchSpace(1, 2);
    });
    spaces.switchSpace(1, 1);
    rig.keys->runLane();
    EXPECT_EQ(rig.keys->lines(), (std::vector<std::string>{"post ctrl+right 1", "post ctrl+right 2"}));
}

// Each request answers at once: queued, or why no desktop will move for it. Steps not yet sent count.
TEST(SpaceSwitcher, WithoutTheShortcutsOnlyDesktopsThatExistAreAskedFor) {
    const std::string there(noDesktopThereError);
    struct Case {
        int current;
        std::vector<Request> requests;
        std::vector<std::string> replies;  // "ok" or the error word, one per request
        std::vector<std::string> switches;
        int endsOn;
    } cases[] = {
        {0, {{1, 3}, {1, 3}}, {"ok", there}, {"SWITCH 3"}, 3},
        {0, {{-1, 1}}, {there}, {}, 0},
        {3, {{1, 2}}, {there}, {}, 3},
        {3, {{1, 1}, {-1, 1}}, {there, "ok"}, {"SWITCH 2"}, 2},
        {2, {{-1, 10}}, {there}, {}, 2},
        {2, {{-1, 2}}, {"ok"}, {"SWITCH 0"}, 0},
        {1, {{1, 1}, {-1, 1}}, {"ok", "ok"}, {}, 1},
        {1, {{1, 2}, {1, 1}}, {"ok", there}, {"SWITCH 3"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        SystemUiRig rig;
        rig.preferences->setSystemShortcuts(false);
        rig.windows->setDesktops(4, c.current);
        SpaceSwitcher spaces(rig.deps);
        std::vector<std::string> replies;
        for (const Request& r : c.requests) {
            const ActionResult reply = spaces.switchSpace(r.direction, r.steps);
            replies.push_back(reply.ok ? "ok" : reply.error.value_or("none"));
        }
        EXPECT_EQ(replies, c.replies);
        rig.keys->runLane();
        EXPECT_EQ(rig.windows->requests(), c.switches);
        EXPECT_EQ(rig.windows->currentDesktop(), c.endsOn);
        EXPECT_TRUE(rig.keys->lines().empty());
        EXPECT_FALSE(spaces.coalescer().busy);
    }
}

// A refused request queues nothing and leaves the switcher idle, so the next one is served.
TEST(SpaceSwitcher, RequestsThatCannotMoveAnythingAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(SystemUiRig&)> setUp;
        std::string error;
    } cases[] = {
        {"no desktops", [](SystemUiRig& r) { r.windows->setDesktops(std::nullopt, std::nullopt); },
         std::string(noDesktopsError)},
        {"zero desktops", [](SystemUiRig& r) { r.windows->setDesktops(0, 0); }, std::string(noDesktopsError)},
        {"no current desktop", [](SystemUiRig& r) { r.windows->setDesktops(4, std::nullopt); },
         std::string(noDesktopsError)},
        {"no window manager", [](SystemUiRig& r) { r.windows->setAvailable(false); }, "unavailable"},
        {"no window system", [](SystemUiRig& r) { r.deps.windowSystem = nullptr; }, "unavailable"},
        {"shortcuts without keys",
         [](SystemUiRig& r) {
             r.preferences->setSystemShortcuts(true);
             r.deps.keys = nullptr;
         },
         "unavailable"},
        {"shortcuts without an engine",
         [](SystemUiRig& r) {
             r.preferences->setSystemShortcuts(true);
             r.keys->engineGone.withLock([](bool& g) { g = true; });
         },
         "unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemUiRig rig;
        rig.preferences->setSystemShortcuts(false);
        rig.windows->setDesktops(4, 1);
        c.setUp(rig);
        SpaceSwitcher spaces(rig.deps);
        EXPECT_EQ(spaces.switchSpace(1, 1).error, c.error);
        rig.keys->runLane();
        EXPECT_EQ(spaces.coalescer().busy, false);
        EXPECT_EQ(spaces.coalescer().pendingSteps, 0);
        EXPECT_TRUE(rig.windows->requests().empty());
        EXPECT_TRUE(rig.keys->lines().empty());
    }
}

TEST(SpaceSwitcher, AnEngineThatComesBackTakesTheNextRequest) {
    SystemUiRig rig;
    SpaceSwitcher spaces(rig.deps);
    rig.keys->engineGone.withLock([](bool& g) { g = true; });
    EXPECT_EQ(spaces.switchSpace(1, 2).error, "unavailable");
    EXPECT_EQ(spaces.appSwitch(1).error, "unavailable");
    rig.keys->engineGone.withLock([](bool& g) { g = false; });
    EXPECT_TRUE(spaces.switchSpace(1, 1).ok);
    EXPECT_TRUE(spaces.appSwitch(1).ok);
    rig.keys->runLane();
    EXPECT_EQ(rig.keys->lines(), (std::vector<std::string>{"queue cmd+tab 1", "post ctrl+right 1"}));
}

TEST(SpaceSwitcher, AppSwitchQueuesOneSwitcherTap) {
    struct Case {
        bool systemShortcuts;
        int direction;
        const char* key;
    } cases[] = {
        {true, -1, "queue cmd+shift+tab 1"}, {true, 0, "queue cmd+tab 1"},
        {true, 1, "queue cmd+tab 1"},        {false, -1, "queue option+shift+tab 1"},
        {false, 0, "queue option+tab 1"},    {false, 7, "queue option+tab 1"},
    };
    for (const Case& c : cases) {
        SystemUiRig rig;
        rig.preferences->setSystemShortcuts(c.systemShortcuts);
        EXPECT_TRUE(SpaceSwitcher(rig.deps).appSwitch(c.direction).ok);
        EXPECT_EQ(rig.keys->lines(), std::vector<std::string>{c.key});
    }
}

}  // namespace
}  // namespace tavlin
