#include "kit/replay_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace tavlin {
namespace {

struct Step {
    uint64_t seq;
    bool accepted;
};

void run(ReplayWindow& window, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto [seq, accepted] = steps[i];
        EXPECT_EQ(window.wouldAccept(seq), accepted) << "step " << i << " seq " << seq;
        const ReplayWindow before = window;
        EXPECT_EQ(window.accept(seq), accepted) << "step " << i << " seq " << seq;
        if (!accepted) {
            EXPECT_EQ(window, before) << "refusal changed the window at step " << i;
        }
    }
}

TEST(ReplayWindowTest, SequenceFromNew) {
    ReplayWindow window;
    run(window, {
                    {100, true},
                    {100, false},  // repeat of the highest
                    {99, true},
                    {37, true},   // 63 behind
                    {36, false},  // 64 behind
                    {101, true},  // shifts by one: 37 leaves the window
                    {37, false},
                    {165, true},   // 64 ahead: bitmap becomes 1
                    {101, false},  // 64 behind
                    {102, true},   // 63 behind, never seen
                    {102, false},
                });
    EXPECT_EQ(window.highestSeq, 165u);
}

TEST(ReplayWindowTest, JumpOfSixtyThreeKeepsTheOldHighestMarked) {
    ReplayWindow window;
    run(window, {{100, true}, {163, true}, {100, false}, {101, true}, {101, false}});
    EXPECT_EQ(window.bitmap, (uint64_t{1} << 63) | (uint64_t{1} << 62) | 1);
}

TEST(ReplayWindowTest, FirstNumberAndReset) {
    ReplayWindow window;
    EXPECT_EQ(window, ReplayWindow{});
    EXPECT_EQ(ReplayWindow::windowSize, 64u);
    run(window, {{0, true}, {0, false}, {std::numeric_limits<uint64_t>::max(), true}, {0, false}});
    window.reset();
    EXPECT_EQ(window, ReplayWindow{});
    run(window, {{5, true}, {4, true}, {5, false}});
}

// Against a plain model: a number is taken once, and never when 64 or more below the highest.
TEST(ReplayWindowTest, AgreesWithASetModelOnRandomTraffic) {
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 20; ++round) {
        ReplayWindow window;
        std::set<uint64_t> seen;
        uint64_t highest = 0;
        uint64_t base = rng() % 1000000;
        for (int i = 0; i < 2000; ++i) {
            // Mostly near the front, with repeats, stragglers and jumps.
            base += rng() % 3 == 0 ? rng() % 70 : 0;
            const uint64_t offset = rng() % 80;
            const uint64_t seq = offset > base ? 0 : base - offset;
            const bool expected =
                seen.empty() || (seen.count(seq) == 0 && (seq > highest || highest - seq < 64));
            ASSERT_EQ(window.wouldAccept(seq), expected) << "round " << round << " i " << i;
            ASSERT_EQ(window.accept(seq), expected) << "round " << round << " i " << i;
            if (expected) {
                seen.insert(seq);
                highest = std::max(highest, seq);
            }
        }
    }
}

}  // namespace
}  // namespace tavlin
