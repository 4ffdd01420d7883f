#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "tests/injection/engine_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Dispatch, ScrollAndMagnifyPhasesMapToThePlatformsValues) {
    EngineRig rig;
    const std::pair<CVScrollPhase, CVScrollPhase> phases[] = {
        {CVScrollPhase::none, CVScrollPhase::none},
        {CVScrollPhase::began, CVScrollPhase::began},
        {CVScrollPhase::changed, CVScrollPhase::changed},
        {CVScrollPhase::ended, CVScrollPhase::ended},
        {CVScrollPhase::cancelled, CVScrollPhase::cancelled},
        {CVScrollPhase::mayBegin, CVScrollPhase::mayBegin},
    };
    for (auto [phase, momentum] : phases)
        rig.engine->handlePacket(CVPacket::scroll{1.5f, -2, phase, momentum});
    rig.engine->handlePacket(CVPacket::magnify{0.25f, CVScrollPhase::cancelled});
    rig.engine->handlePacket(CVPacket::scroll{std::numeric_limits<float>::quiet_NaN(), 1, {}, {}});
    EXPECT_THAT(
        rig.hookLines(),
        ElementsAre("scroll 0 0 1.5 -2.0", "scroll 1 1 1.5 -2.0", "scroll 2 2 1.5 -2.0",
                    "scroll 4 3 1.5 -2.0", "scroll 8 3 1.5 -2.0", "scroll 128 0 1.5 -2.0", "magnify 8 0.25"));
}

TEST(Dispatch, KeyCombosStepThePresenterAfterTheKeys) {
    EngineRig rig;
    rig.engine->handlePacket(CVPacket::keyCombo{" PageDown \n", 0});
    rig.engine->handlePacket(CVPacket::keyCombo{"left", 3});
    rig.engine->handlePacket(CVPacket::keyCombo{"SPACE", 2});
    rig.engine->handlePacket(CVPacket::keyCombo{"cmd+right", 1});
    rig.engine->handlePacket(CVPacket::typeDelta{2, "hi", true});
    const auto lines = rig.hookLines();
    std::vector<std::string> keys, steps;
    for (const auto& l : lines) (l.starts_with("stepSlide") ? steps : keys).push_back(l);
    EXPECT_THAT(keys, ElementsAre("keyCombo  PageDown \n 1", "keyCombo left 3", "keyCombo SPACE 2",
                                  "keyCombo cmd+right 1", "typeDelta 2 hi 1"));
    EXPECT_THAT(steps, ElementsAre("stepSlide 1", "stepSlide -3", "stepSlide 2"));
}

TEST(Dispatch, ButtonPacketsPressReleaseAndClick) {
    EngineRig rig;
    rig.engine->handlePacket(CVPacket::button{CVMouseButton::center, CVButtonAction::down, 0});
    rig.engine->handlePacket(CVPacket::button{CVMouseButton::center, CVButtonAction::up, 0});
    rig.engine->handlePacket(CVPacket::button{CVMouseButton::right, CVButtonAction::click, 0});
    rig.engine->handlePacket(CVPacket::button{CVMouseButton::left, CVButtonAction::click, 2});
    EXPECT_THAT(rig.lines(),
                ElementsAre("MOUSE OTHER_DOWN 500.0 300.0 b=2 n=1 cs=1 p=1.0",
                            "MOUSE OTHER_UP 500.0 300.0 b=2 n=1 cs=1 p=0.0",
                            "MOUSE RIGHT_DOWN 500.0 300.0 n=2 cs=1", "MOUSE RIGHT_UP 500.0 300.0 n=2 cs=1",
                            "MOUSE LEFT_DOWN 500.0 300.0 n=3 cs=2", "MOUSE LEFT_UP 500.0 300.0 n=3 cs=2"));
}

TEST(Dispatch, MoveIsNotedForTheTerrainObserverEvenWhenDropped) {
    EngineRig rig;
    rig.engine->handlePacket(CVPacket::move{0, 0, 8});
    rig.engine->handlePacket(CVPacket::move{2, 1, 8});
    rig.engine->handlePacket(CVPacket::heartbeat{1, 2});
    std::vector<std::string> notes;
    for (const auto& l : rig.hookLines())
        if (l.starts_with("noteMotion")) notes.push_back(l);
    EXPECT_THAT(notes, ElementsAre("noteMotion 0.0 0.0", "noteMotion 2.0 1.0"));
    EXPECT_EQ(rig.poster->mouseEvents().size(), 1u);
}

TEST(Dispatch, WindowDragRoutesByScale) {
    struct Case {
        double dx, dy, scale;
        const char* expected;
    };
    const Case cases[] = {
        {3, 4, 1.0004, "winMoveBy 3.0 4.0"},
        {0.001, 0, 1.2, "winScaleBy 1.2"},
        {3, 4, 1.2, "winMoveAndScale 3.0 4.0 1.2"},
        {3, 4, -1, "winResizeBy 3.0 4.0"},
        {3, 4, nan, "winMoveBy 3.0 4.0"},
        {3, 4, 0, "winMoveBy 3.0 4.0"},
        {nan, 4, 1.2, nullptr},
        {3, inf, 1.2, nullptr},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.engine->winDrag(c.dx, c.dy, c.scale);
        if (c.expected) {
            EXPECT_THAT(rig.hookLines(), ElementsAre(c.expected));
        } else {
            EXPECT_THAT(rig.hookLines(), IsEmpty());
        }
    }
}

TEST(Dispatch, MediaScrubFlicksQuickTimeOrSendsArrowKeys) {
    EngineRig rig;
    rig.workspace->setFrontmost(RunningApplication{"org.example.Player", "Player", 10});
    rig.engine->handlePacket(CVPacket::mediaScrub{CVMediaScrubPhase::quickFlick, -3, 1});
    rig.settle();  // the keys go to the key lane, the rest to the mouse lane
    rig.workspace->setFrontmost(RunningApplication{"com.apple.QuickTimePlayerX", "QuickTime Player", 11});
    rig.engine->handlePacket(CVPacket::mediaScrub{CVMediaScrubPhase::quickFlick, 0, 1});
    rig.engine->handlePacket(CVPacket::mediaScrub{CVMediaScrubPhase::changed, 12.5, 0.5});
    rig.engine->mediaScrub(CVMediaScrubPhase::began, nullptr, nan, 1);
    EXPECT_THAT(rig.hookLines(), ElementsAre("keyCombo left 1", "quickTimeFlick 1", "scrubStep 2 12.5 0.5"));
}

TEST(Dispatch, RoundedClampRoundsHalfAwayAndBoundsBeforeConverting) {
    struct Case {
        double value;
        int expected;
    };
    for (const Case& c : {Case{2.5, 3}, Case{-2.5, -3}, Case{2.4999, 2}, Case{1e300, 2000},
                          Case{-1e300, -2000}, Case{nan, 0}, Case{inf, 0}, Case{-0.4, 0}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(InjectionEngine::roundedClamp(-2000, 2000, c.value), c.expected);
    }
    EXPECT_EQ(InjectionEngine::roundedClamp(5, 10, nan), 5);
}

}  // namespace
}  // namespace tavlin
