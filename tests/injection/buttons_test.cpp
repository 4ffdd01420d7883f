#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/injection/engine_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.starts_with(prefix)) out.push_back(line);
    return out;
}

TEST(Buttons, PressDragsAndReleaseShareTheEventNumberOfThePress) {
    EngineRig rig;
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->moveRelative(0, 1.0, 1, 3, 0);
    rig.engine->moveRelative(0, 1.0, 1, 1, 0);
    rig.settle(0.02);
    rig.engine->buttonUp(EngineMouseButton::left);
    rig.engine->click(EngineMouseButton::right, 1, std::nullopt);
    EXPECT_THAT(rig.lines(),
                ElementsAre("MOUSE LEFT_DOWN 500.0 300.0 n=1 cs=1 p=1.0",
                            "MOUSE LEFT_DRAG 503.0 300.0 n=1 cs=1 d=3,0 p=1.0",
                            "MOUSE LEFT_DRAG 504.0 300.0 n=1 cs=1 d=1,0 p=1.0",
                            "MOUSE LEFT_UP 504.0 300.0 n=1 p=0.0",  // click state 0: a drag
                            "MOUSE RIGHT_DOWN 504.0 300.0 n=2 cs=1", "MOUSE RIGHT_UP 504.0 300.0 n=2 cs=1"));
}

TEST(Buttons, ClickOrDragIsDecidedByTheFarthestDistanceFromThePress) {
    struct Case {
        std::vector<double> moves;
        int64_t clickState;
        bool selection;
    };
    const Case cases[] = {
        {{}, 1, false},   {{2.0}, 1, false},      {{2.4999}, 1, false}, {{2.5}, 0, true},
        {{3.0}, 0, true}, {{3.0, -3.0}, 0, true},  // back at the start, but it went 3 points away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves.empty() ? 0.0 : c.moves.front());
        EngineRig rig;
        rig.workspace->setFrontmost(RunningApplication{"org.example.Editor", "Editor", 4242});
        rig.engine->buttonDown(EngineMouseButton::left);
        for (double dx : c.moves) rig.engine->moveRelative(0, 1.0, 1, dx, 0);
        rig.settle(0.05);
        rig.engine->buttonUp(EngineMouseButton::left);
        rig.settle();
        const MouseEvent up = rig.poster->mouseEvents().back();
        EXPECT_EQ(up.type, EventType::leftMouseUp);
        EXPECT_EQ(up.clickState, c.clickState);
        const auto selection = rig.engine->lastDragSelection();
        EXPECT_EQ(selection.has_value(), c.selection);
        if (selection) {
            EXPECT_EQ(selection->pid, 4242);
            EXPECT_EQ(selection->rect, (Rect{500, 300, c.moves.back() > 0 ? c.moves.back() : 0, 0}));
        }
    }
}

TEST(Buttons, DragSelectionIsKeptOnlyForAnotherApplicationAndClearedByALeftClick) {
    for (auto front : {std::optional<RunningApplication>{},
                       std::optional(RunningApplication{"self", "self", InjectionEngine::ownPID()}),
                       std::optional(RunningApplication{"x", "x", 0})}) {
        EngineRig rig;
        rig.workspace->setFrontmost(front);
        rig.engine->buttonDown(EngineMouseButton::left);
        rig.engine->moveRelative(0, 1.0, 1, 10, 5);
        rig.engine->buttonUp(EngineMouseButton::left);
        rig.settle();
        EXPECT_FALSE(rig.engine->lastDragSelection().has_value());
    }
    EngineRig rig;
    rig.workspace->setFrontmost(RunningApplication{"org.example.Editor", "Editor", 4242});
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->moveRelative(0, 1.0, 1, -10, -5);
    rig.settle(0.02);
    const auto releasedAt = static_cast<uint64_t>(rig.clock->monotonic() * 1e9);
    rig.engine->buttonUp(EngineMouseButton::left);
    rig.settle();
    EXPECT_EQ(rig.engine->lastDragSelection(), (LastDragSelection{4242, {490, 295, 10, 5}, releasedAt}));
    rig.engine->storeEditableCache({5, EditableCheckResult{true}});
    rig.engine->click(EngineMouseButton::left, 1, std::nullopt);
    EXPECT_FALSE(rig.engine->lastDragSelection().has_value());
    EXPECT_FALSE(rig.engine->editableCache().result.has_value());
    EXPECT_EQ(rig.engine->editableCache().timestamp, 5u);
}

TEST(Buttons, DraggedEventsGoOutPerHeldButtonInLeftRightMiddleOrder) {
    EngineRig rig;
    rig.engine->buttonDown(EngineMouseButton::middle);
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->buttonDown(EngineMouseButton::right);
    rig.engine->moveRelative(0, 1.0, 1, 0, 4);
    rig.engine->gotoXY(true, 600, 300);  // held: dragged events with zero deltas, no warp
    const auto drags = linesStartingWith(rig.lines(), "MOUSE");
    EXPECT_THAT(std::vector(drags.begin() + 3, drags.end()),
                ElementsAre("MOUSE LEFT_DRAG 500.0 304.0 n=2 cs=1 d=0,4 p=1.0",
                            "MOUSE RIGHT_DRAG 500.0 304.0 n=3 cs=1 d=0,4 p=1.0",
                            "MOUSE OTHER_DRAG 500.0 304.0 b=2 n=1 cs=1 d=0,4 p=1.0",
                            "MOUSE LEFT_DRAG 600.0 300.0 n=2 cs=1 p=1.0",
                            "MOUSE RIGHT_DRAG 600.0 300.0 n=3 cs=1 p=1.0",
                            "MOUSE OTHER_DRAG 600.0 300.0 b=2 n=1 cs=1 p=1.0"));
    EXPECT_THAT(rig.engine->heldButtonNames(), ElementsAre("left", "middle", "right"));
}

TEST(Buttons, ClicksArePacedAndNumberedPerPair) {
    struct Case {
        int count;
        std::optional<int> clickState;
        std::vector<int64_t> states;
    };
    const Case cases[] = {
        {2, std::nullopt, {1, 1, 2, 2}},
        {5, std::nullopt, {1, 1, 2, 2, 3, 3}},
        {0, std::nullopt, {1, 1}},
        {1, 7, {3, 3}},
        {3, 2, {2, 2}},
        {1, -4, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EngineRig rig;
        const double t0 = rig.clock->monotonic();
        rig.engine->click(EngineMouseButton::left, c.count, c.clickState);
        rig.settle();
        const auto events = rig.poster->events();
        ASSERT_EQ(events.size(), c.states.size());
        for (size_t i = 0; i < events.size(); ++i) {
            const auto& e = std::get<MouseEvent>(events[i].event);
            EXPECT_EQ(e.clickState, c.states[i]);
            EXPECT_EQ(e.eventNumber, static_cast<int64_t>(i / 2 + 1));
            EXPECT_EQ(e.type, i % 2 == 0 ? EventType::leftMouseDown : EventType::leftMouseUp);
            EXPECT_FALSE(e.pressure.has_value());
            // Down, 18 ms, up, 30 ms, next down.
            const double expected = (i / 2) * 0.048 + (i % 2) * 0.018;
            EXPECT_NEAR(events[i].at - t0, expected, 1e-9);
        }
    }
}

TEST(Buttons, ReleaseComesAtLeast10msAfterTheLastDraggedEvent) {
    for (double gap : {0.004, 0.015}) {
        SCOPED_TRACE(gap);
        EngineRig rig;
        rig.engine->buttonDown(EngineMouseButton::left);
        rig.engine->moveRelative(0, 1.0, 1, 5, 0);
        rig.settle(gap);
        rig.engine->buttonUp(EngineMouseButton::left);
        rig.settle();
        const auto events = rig.poster->events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_NEAR(events[2].at - events[1].at, std::max(gap, 0.010), 1e-6);
    }
}

TEST(Buttons, ALeftReleaseNearItsPressArmsTheScrollAnchorsAndLeftPressesReleaseTheAppSwitcher) {
    EngineRig rig;
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->moveRelative(0, 1.0, 1, 14, 0);
    rig.engine->buttonUp(EngineMouseButton::left);
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->moveRelative(0, 1.0, 1, 20, 0);
    rig.engine->buttonUp(EngineMouseButton::left);
    rig.engine->buttonDown(EngineMouseButton::right);
    rig.engine->buttonUp(EngineMouseButton::right);
    rig.engine->click(EngineMouseButton::left, 1, std::nullopt);
    EXPECT_THAT(linesStartingWith(rig.hookLines(), "a"),
                ElementsAre("armAnchors 514.0 300.0", "armAnchors 534.0 300.0"));
    EXPECT_THAT(
        linesStartingWith(rig.hookLines(), "releaseApp"),
        ElementsAre("releaseAppSwitcherIfHeld", "releaseAppSwitcherIfHeld", "releaseAppSwitcherIfHeld"));
}

TEST(Buttons, ReleaseOfANotHeldButtonStillPostsAnUp) {
    EngineRig rig;
    rig.engine->buttonUp(EngineMouseButton::middle);
    EXPECT_THAT(rig.lines(), ElementsAre("MOUSE OTHER_UP 500.0 300.0 b=2 n=1 cs=1 p=0.0"));
}

TEST(Buttons, ReleaseAllLetsGoOfEverythingHeld) {
    EngineRig rig;
    rig.engine->buttonDown(EngineMouseButton::left);
    rig.engine->moveRelative(0, 1.0, 1, 3, 0);
    rig.engine->buttonDown(EngineMouseButton::right);
    rig.settle();
    rig.poster->clear();
    rig.hooks->clear();
    rig.engine->releaseAll();
    EXPECT_THAT(
        rig.lines(),
        ElementsAre("MOUSE LEFT_UP 503.0 300.0 n=1 p=0.0", "MOUSE RIGHT_UP 503.0 300.0 n=2 cs=1 p=0.0",
                    "KEY FLAGS 55 flags=0x0", "KEY FLAGS 56 flags=0x0", "KEY FLAGS 57 flags=0x0",
                    "KEY FLAGS 58 flags=0x0", "KEY FLAGS 59 flags=0x0"));
    EXPECT_THAT(rig.hookLines(),
                ElementsAre("resetScrollRouting", "endWindowGrab", "endScrub", "releaseAppSwitcher"));
    EXPECT_THAT(rig.engine->heldButtonNames(), IsEmpty());

    // Nothing is held any more: the next move starts a fresh burst (warp) and a release posts a lone up.
    rig.poster->clear();
    rig.engine->moveRelative(0, 1.0, 1, 1, 0);
    EXPECT_THAT(rig.lines(), ElementsAre("WARP 504.0 300.0", "MOUSE MOVE 504.0 300.0 d=1,0"));
}

TEST(Buttons, ShakeZigzagsAroundThePointerOrTheMainDisplaysCentre) {
    struct Case {
        Point start;
        ShakeResult result;
        std::vector<Point> steps;
    };
    const Case cases[] = {
        {{500, 300},
         {false, 500, 300},
         {{530, 280}, {470, 320}, {528, 318}, {472, 282}, {518, 292}, {482, 308}, {500, 300}}},
        {{2000, 300},
         {true, 720, 450},
         {{720, 450}, {750, 430}, {690, 470}, {748, 468}, {692, 432}, {738, 442}, {702, 458}, {720, 450}}},
    };
    for (const Case& c : cases) {
        EngineRig rig(false, {makeDisplay(1, {0, 0, 1440, 900}, true), makeDisplay(2, {1440, 0, 1000, 900})});
        rig.poster->setPointer(c.start);
        const double t0 = rig.clock->monotonic();
        EXPECT_EQ(rig.engine->shakeCursor(), c.result);
        const auto events = rig.poster->events();
        std::vector<Point> moves;
        std::vector<double> times;
        for (const auto& e : events) {
            if (const auto* m = std::get_if<MouseEvent>(&e.event)) {
                EXPECT_EQ(m->type, EventType::mouseMoved);
                moves.push_back(m->position);
                times.push_back(e.at - t0);
            }
        }
        EXPECT_EQ(moves, c.steps);
        EXPECT_EQ(events.size(), 2 * c.steps.size());  // each step: a warp, then the move
        const double recentre = c.result.outside ? 0.09 : 0;
        EXPECT_NEAR(times.back(), recentre + 6 * 0.04, 1e-9);
    }
}

}  // namespace
}  // namespace tavlin
