#include <gtest/gtest.h>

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
        for (const Request& r : c.requests) spaces.switchSpace(r.direction, r.steps);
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

TEST(SpaceSwitcher, WithoutTheShortcutsTheDesktopsMoveAndStopAtTheEnds) {
    struct Case {
        int current;
        std::vector<Request> requests;
        std::vector<std::string> switches;
        int endsOn;
    } cases[] = {
        {0, {{1, 3}, {1, 3}}, {"SWITCH 3"}, 3}, {0, {{-1, 1}}, {}, 0},         {3, {{1, 2}}, {}, 3},
        {2, {{-1, 10}}, {"SWITCH 0"}, 0},       {1, {{1, 1}, {-1, 1}}, {}, 1},
    };
    for (const Case& c : cases) {
        SystemUiRig rig;
        rig.preferences->setSystemShortcuts(false);
        rig.windows->setDesktops(4, c.current);
        SpaceSwitcher spaces(rig.deps);
        for (const Request& r : c.requests) spaces.switchSpace(r.direction, r.steps);
        rig.keys->runLane();
        EXPECT_EQ(rig.windows->requests(), c.switches);
        EXPECT_EQ(rig.windows->currentDesktop(), c.endsOn);
        EXPECT_TRUE(rig.keys->lines().empty());
    }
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
        SpaceSwitcher(rig.deps).appSwitch(c.direction);
        EXPECT_EQ(rig.keys->lines(), std::vector<std::string>{c.key});
    }
}

}  // namespace
}  // namespace tavlin
