#include "TavlinMac/windows/linear_window_rail_state.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

RailWindowItem item(const std::string& id, const std::string& title = "") {
    RailWindowItem out;
    out.id = id;
    out.title = title.empty() ? id : title;
    return out;
}

std::vector<std::string> ids(const std::vector<RailWindowItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

using IDs = std::vector<std::string>;

// A state whose recency list is [C, B], with no lock.
LinearWindowRailState seeded() {
    LinearWindowRailState state(6.0);
    state.noteSelected("B");
    state.noteSelected("C");
    return state;
}

const std::vector<RailWindowItem> abc = {item("A"), item("B"), item("C")};

TEST(LinearWindowRailState, OrderPutsFrontThenRecentThenTheRestOnce) {
    EXPECT_EQ(ids(LinearWindowRailState::order(abc, {"C", "X", "C", "B"}, std::string("A"))),
              (IDs{"A", "C", "B"}));
    EXPECT_EQ(ids(LinearWindowRailState::order(abc, {"B"}, std::string("gone"))), (IDs{"B", "A", "C"}));
    EXPECT_EQ(ids(LinearWindowRailState::order(abc, {}, std::string(""))), (IDs{"A", "B", "C"}));
}

TEST(LinearWindowRailState, FirstStepsStartFromTheFrontWindow) {
    auto forward = seeded();
    EXPECT_EQ(forward.step(1, abc, std::string("A"), 100)->id, "C");
    EXPECT_EQ(ids(forward.lockedRail()), (IDs{"A", "C", "B"}));
    EXPECT_TRUE(forward.isLocked());
    EXPECT_EQ(forward.lastSelectedID(), "C");

    auto back = seeded();
    EXPECT_EQ(back.step(-1, abc, std::string("A"), 100)->id, "B");

    // The previous selection comes right after the front window.
    EXPECT_EQ(back.mruIDs(), (IDs{"A", "C", "B"}));
}

TEST(LinearWindowRailState, NoOpStepsChangeNothing) {
    auto state = seeded();
    const auto before = state;
    EXPECT_FALSE(state.step(0, abc, std::string("A"), 100));
    EXPECT_FALSE(state.step(1, {}, std::string("A"), 100));
    EXPECT_EQ(state, before);
}

TEST(LinearWindowRailState, WrapsLargeDeltasBothWays) {
    struct Case {
        int delta;
        std::string expected;
    };
    for (const auto& c : {Case{10, "C"}, Case{-4, "B"}, Case{3, "A"}, Case{-3, "A"}, Case{2, "B"}}) {
        auto state = seeded();
        EXPECT_EQ(state.step(c.delta, abc, std::string("A"), 100)->id, c.expected) << c.delta;
    }
}

TEST(LinearWindowRailState, SingleWindowReturnsItAndKeepsTheCursor) {
    LinearWindowRailState state(6.0);
    const std::vector<RailWindowItem> one = {item("A")};
    EXPECT_EQ(state.step(1, one, std::nullopt, 1)->id, "A");
    EXPECT_EQ(state.step(-5, one, std::nullopt, 2)->id, "A");
    EXPECT_EQ(state.cursorIndex(), 0u);
    EXPECT_EQ(state.lastStepTime(), 2);
}

TEST(LinearWindowRailState, LockHoldsOrderUntilItsDurationEnds) {
    auto state = seeded();
    state.step(1, abc, std::string("A"), 100);  // A C B, on C
    // The front window changed meanwhile; the frozen order stands.
    EXPECT_EQ(state.step(1, abc, std::string("B"), 105.5)->id, "B");
    EXPECT_EQ(ids(state.lockedRail()), (IDs{"A", "C", "B"}));
    EXPECT_TRUE(state.isLockActive(111.25));
    EXPECT_FALSE(state.isLockActive(111.5));  // exactly the duration after the last step
    EXPECT_FALSE(state.isLockActive(105.0));  // a clock that ran backwards
    // After it ended a new rail starts from the front window and the last selection.
    EXPECT_EQ(state.step(1, abc, std::string("A"), 111.5)->id, "B");
    EXPECT_EQ(ids(state.lockedRail()), (IDs{"A", "B", "C"}));
}

TEST(LinearWindowRailState, VanishedWindowsKeepTheSelectionInPlace) {
    LinearWindowRailState state(6.0);
    const std::vector<RailWindowItem> four = {item("A"), item("B"), item("C"), item("D")};
    state.step(2, four, std::string("A"), 10);  // on C
    std::vector<RailWindowItem> fresh = {item("A", "A renamed"), item("C"), item("D")};
    EXPECT_EQ(state.step(1, fresh, std::string("A"), 11)->id, "D");
    EXPECT_EQ(ids(state.lockedRail()), (IDs{"A", "C", "D"}));
    EXPECT_EQ(state.lockedRail()[0].title, "A renamed");

    const auto listing = state.orderedItems({item("C"), item("D")}, std::nullopt, 12);
    EXPECT_TRUE(listing.locked);
    EXPECT_EQ(ids(listing.items), (IDs{"C", "D"}));
    EXPECT_EQ(listing.selectedIndex, 1u);

    // Nothing survives: the rail starts over from the fresh items, still locked.
    EXPECT_EQ(state.step(1, {item("X"), item("Y")}, std::nullopt, 13)->id, "Y");
    EXPECT_EQ(ids(state.lockedRail()), (IDs{"X", "Y"}));
}

TEST(LinearWindowRailState, SelectOpensOrExtendsTheLock) {
    auto state = seeded();
    EXPECT_FALSE(state.select("", abc, std::nullopt, 1));
    EXPECT_FALSE(state.select("Z", abc, std::nullopt, 1));
    EXPECT_FALSE(state.isLocked());

    EXPECT_EQ(state.select("B", abc, std::string("A"), 1)->id, "B");
    EXPECT_EQ(ids(state.lockedRail()), (IDs{"A", "C", "B"}));
    EXPECT_EQ(state.cursorIndex(), 2u);
    // A window that appeared while locked goes to the end.
    std::vector<RailWindowItem> more = abc;
    more.push_back(item("D"));
    EXPECT_EQ(state.select("D", more, std::string("A"), 2)->id, "D");
    EXPECT_EQ(ids(state.lockedRail()), (IDs{"A", "C", "B", "D"}));
    EXPECT_EQ(state.step(1, more, std::string("A"), 3)->id, "A");
}

TEST(LinearWindowRailState, NoteSelectedUnlocksAndKeepsSixtyFourIDs) {
    LinearWindowRailState state(6.0);
    state.step(1, abc, std::nullopt, 1);
    state.noteSelected("");
    EXPECT_TRUE(state.isLocked());
    state.noteSelected("B");
    EXPECT_FALSE(state.isLocked());
    EXPECT_TRUE(state.lockedRail().empty());
    EXPECT_EQ(state.lastSelectedID(), "B");

    for (int i = 0; i < 65; ++i) state.noteSelected("w" + std::to_string(i));
    EXPECT_EQ(state.mruIDs().size(), 64u);
    EXPECT_EQ(state.mruIDs().front(), "w64");
    EXPECT_EQ(state.mruIDs().back(), "w1");  // "B" and "w0" fell off
}

TEST(LinearWindowRailState, RemoveFollowsTheEdgeCases) {
    {
        auto state = seeded();
        const auto before = state;
        EXPECT_FALSE(state.remove("never"));
        EXPECT_FALSE(state.remove(""));
        EXPECT_EQ(state, before);
    }
    {
        // The last selection is not on a locked rail: it falls back to the most recent id.
        LinearWindowRailState state(6.0);
        state.noteSelected("A");
        state.noteSelected("B");
        EXPECT_TRUE(state.remove("B"));
        EXPECT_EQ(state.lastSelectedID(), "A");
        EXPECT_EQ(state.mruIDs(), (IDs{"A"}));
        EXPECT_TRUE(state.remove("A"));
        EXPECT_EQ(state.lastSelectedID(), std::nullopt);
    }
    {
        // On the locked rail: removing before the cursor keeps the selection on its window.
        auto state = seeded();
        state.step(-1, abc, std::string("A"), 1);  // A C B, on B (index 2)
        EXPECT_TRUE(state.remove("C"));
        EXPECT_EQ(ids(state.lockedRail()), (IDs{"A", "B"}));
        EXPECT_EQ(state.cursorIndex(), 1u);
        EXPECT_EQ(state.lastSelectedID(), "B");
        // Removing the selected last entry moves the cursor back and the selection with it.
        EXPECT_TRUE(state.remove("B"));
        EXPECT_EQ(state.cursorIndex(), 0u);
        EXPECT_EQ(state.lastSelectedID(), "A");
        EXPECT_TRUE(state.remove("A"));
        EXPECT_FALSE(state.isLocked());
        EXPECT_EQ(state.lastSelectedID(), std::nullopt);
    }
}

TEST(LinearWindowRailState, ListingWithoutLockPutsFrontAndSelectionFirst) {
    auto state = seeded();
    EXPECT_TRUE(state.orderedItems({}, std::nullopt, 0).items.empty());
    const auto before = state;
    const auto listing = state.orderedItems(abc, std::string("A"), 50);
    EXPECT_EQ(ids(listing.items), (IDs{"A", "C", "B"}));
    EXPECT_EQ(listing.selectedIndex, 0u);
    EXPECT_FALSE(listing.locked);
    EXPECT_EQ(state, before);
}

}  // namespace
}  // namespace tavlin
