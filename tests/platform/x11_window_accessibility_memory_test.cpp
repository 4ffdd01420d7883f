// What the X11 window level remembers of a followed window for the next frame write, and when a change
// the server reported or a request of the level makes it read afresh instead.
#include <gtest/gtest.h>

#include <optional>

#include "platform/x11/x11_window_accessibility_memory.h"

namespace tavlin {
namespace {

using namespace x11::ax;

constexpr ::Window window = 0x1A00007;
constexpr unsigned frameRead = actionsFact | statesFact | frameFact;

WindowFacts facts() {
    WindowFacts f;
    f.owner = 4242;
    f.allowed = std::vector<unsigned long>{11, 12};
    f.fixedSize = true;
    f.states = {21};
    x11::OuterFrame frame;
    frame.rootFrame = {10, 20, 300, 200};
    f.frame = frame;
    return f;
}

// A read of the window, with the marks it began at.
void read(WindowMemory& memory, unsigned what = frameRead) {
    if (const auto at = memory.generationsOf(window)) memory.remember(window, *at, what, facts());
}
void followAndRead(WindowMemory& memory) {
    memory.follow(window);
    read(memory);
}

TEST(X11WindowAccessibilityMemory, WhatIsRecalledIsWhatNoChangeHasOvertaken) {
    using Steps = void (*)(WindowMemory&);
    struct Case {
        const char* what;
        Steps steps;
        unsigned asked;
        bool recalled;
    };
    const Case cases[] = {
        {"followed and read", followAndRead, frameRead, true},
        {"not followed", [](WindowMemory& m) { read(m); }, frameRead, false},
        {"followed, not read yet", [](WindowMemory& m) { m.follow(window); }, frameRead, false},
        {"a part not read",
         [](WindowMemory& m) {
             m.follow(window);
             read(m, actionsFact | statesFact);
         },
         frameRead, false},
        {"facts never recalled", followAndRead, frameRead | titleFact, false},
        {"a property changed",
         [](WindowMemory& m) {
             followAndRead(m);
             m.countChange(window, true, false);
         },
         actionsFact, false},
        {"the frame moved",
         [](WindowMemory& m) {
             followAndRead(m);
             m.countChange(window, false, true);
         },
         frameFact, false},
        {"the frame moved, the rest holds",
         [](WindowMemory& m) {
             followAndRead(m);
             m.countChange(window, false, true);
         },
         actionsFact | statesFact, true},
        {"another window changed",
         [](WindowMemory& m) {
             followAndRead(m);
             m.countChange(window + 1, true, true);
         },
         frameRead, true},
        {"a move or resize asked",
         [](WindowMemory& m) {
             followAndRead(m);
             m.forget(window, true);
         },
         frameFact, false},
        {"a move or resize asked, the rest holds",
         [](WindowMemory& m) {
             followAndRead(m);
             m.forget(window, true);
         },
         actionsFact | statesFact, true},
        {"another request asked",
         [](WindowMemory& m) {
             followAndRead(m);
             m.forget(window, false);
         },
         actionsFact, false},
        {"a change while the read ran",
         [](WindowMemory& m) {
             m.follow(window);
             const auto at = m.generationsOf(window);
             m.countChange(window, false, true);
             m.remember(window, *at, frameRead, facts());
         },
         frameFact, false},
        {"a frame read alone after the move",
         [](WindowMemory& m) {
             followAndRead(m);
             m.countChange(window, false, true);
             m.rememberFrame(window, *m.generationsOf(window), facts().frame);
         },
         frameRead, true},
        {"no longer followed",
         [](WindowMemory& m) {
             followAndRead(m);
             m.unfollow(window);
         },
         frameRead, false},
        {"followed again",
         [](WindowMemory& m) {
             followAndRead(m);
             m.unfollow(window);
             m.follow(window);
         },
         frameRead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowMemory memory;
        c.steps(memory);
        const auto recalled = memory.recall(window, c.asked);
        EXPECT_EQ(recalled.has_value(), c.recalled);
        if (!recalled || !c.recalled) continue;
        const WindowFacts expected = facts();
        EXPECT_EQ(recalled->owner, expected.owner);
        EXPECT_EQ(recalled->allowed, expected.allowed);
        EXPECT_EQ(recalled->fixedSize, expected.fixedSize);
        EXPECT_EQ(recalled->states, expected.states);
        if (!(c.asked & frameFact)) continue;
        ASSERT_TRUE(recalled->frame);
        EXPECT_EQ(recalled->frame->rootFrame, expected.frame->rootFrame);
    }
}

TEST(X11WindowAccessibilityMemory, EveryReportedChangeCounts) {
    WindowMemory memory;
    memory.follow(window);
    const uint64_t before = memory.changeCount();
    memory.countChange(window, true, false);
    memory.countChange(window + 1, false, true);  // whichever window it was, waits wake
    EXPECT_EQ(memory.changeCount(), before + 2);
    memory.forget(window, false);  // a request of the level is no change yet: a write waits for one
    EXPECT_EQ(memory.changeCount(), before + 2);
}

}  // namespace
}  // namespace tavlin
