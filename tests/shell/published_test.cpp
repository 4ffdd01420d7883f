#include "TavlinMac/shell/published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlin {
namespace {

TEST(Published, TellsObserversInOrderOnSubscribingAndOnEveryAssignment) {
    Published<int> value(1);
    std::vector<std::string> told;
    value.subscribe([&](int v) { told.push_back("a" + std::to_string(v)); });
    value.subscribe([&](int v) { told.push_back("b" + std::to_string(v)); });
    value.set(2);
    value.set(2);  // every assignment, also of the same value
    EXPECT_FALSE(value.setIfChanged(2));
    EXPECT_EQ(told, (std::vector<std::string>{"a1", "b1", "a2", "b2", "a2", "b2"}));
    EXPECT_EQ(value.assignments(), 2u);
}

// What observers may do while they are told: end their own subscription, end a later one (which is
// then not told: its owner may be gone), subscribe a new one (told once, on subscribing) and assign
// again (the later observers see the newest value).
TEST(Published, ObserversMayChangeTheSubscriptionsWhileTold) {
    Published<int> value(0);
    std::vector<std::string> told;
    uint64_t self = 0;
    uint64_t later = 0;
    self = value.subscribe([&](int v) {
        told.push_back("self" + std::to_string(v));
        if (v == 1) value.unsubscribe(self);
    });
    value.subscribe([&](int v) {
        if (v == 1) value.unsubscribe(later);
        if (v == 2) value.subscribe([&](int w) { told.push_back("new" + std::to_string(w)); });
    });
    later = value.subscribe([&](int v) { told.push_back("later" + std::to_string(v)); });
    told.clear();

    value.set(1);
    EXPECT_EQ(told, (std::vector<std::string>{"self1"}));
    told.clear();
    value.set(2);
    EXPECT_EQ(told, (std::vector<std::string>{"new2"}));
    told.clear();
    value.set(3);
    EXPECT_EQ(told, (std::vector<std::string>{"new3"}));

    Published<int> chained(0);
    std::vector<int> seen;
    chained.subscribe([&](int v) {
        if (v == 1) chained.set(5);
    });
    chained.subscribe([&](int v) { seen.push_back(v); });
    seen.clear();
    chained.set(1);
    EXPECT_EQ(seen, (std::vector<int>{5, 5}));
}

}  // namespace
}  // namespace tavlin
