#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TavlinMac/injection/discrete_line_wheel_accumulator.h"

namespace tavlin {
namespace {

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t t0 = 1'000 * ms;

struct Feed {
    uint32_t phase;
    uint32_t momentum;
    uint64_t atMs;
    double dx;
    double dy;
    WheelLines lines;
    double accX;
    double accY;
};

TEST(DiscreteLineWheelAccumulator, FeedsGiveWholeLinesAndKeepSignedRemainders) {
    const Feed feeds[] = {
        {2, 0, 0, 30, 0, {1, 0}, 6, 0},
        {2, 0, 10, 20, 0, {1, 0}, 2, 0},
        {2, 0, 20, 0, -30, {0, -1}, 2, -6},
        {2, 0, 30, -50, -18, {-2, -1}, 0, 0},
        {2, 0, 40, 100'000, -100'000, {100, -100}, 0, 0},
        // The held 10 px and 2400 more are clamped to 2400 before the division.
        {2, 0, 50, 10, 0, {0, 0}, 10, 0},
        {2, 0, 55, 2400, 0, {100, 0}, 0, 0},
        {2, 0, 60, 0, 23, {0, 0}, 0, 23},
        {4, 0, 70, 500, 500, {0, 0}, 0, 0},  // ended: deltas dropped, everything emptied
        {2, 0, 80, 23, 0, {0, 0}, 23, 0},
        {1, 0, 90, 2, 0, {0, 0}, 2, 0},  // began starts over
        {2, 0, 95, 20, 0, {0, 0}, 22, 0},
        {2, 0, 255, 20, 0, {0, 0}, 20, 0},  // 160 ms later: a new gesture
        {0, 2, 260, 0, 48, {0, 2}, 20, 0},
        {0, 3, 270, 48, 48, {0, 0}, 0, 0},  // momentum end empties too
    };
    DiscreteLineWheelAccumulator acc;
    for (const Feed& f : feeds) {
        SCOPED_TRACE(f.atMs);
        EXPECT_EQ(acc.feed(f.phase, f.momentum, t0 + f.atMs * ms, f.dx, f.dy), f.lines);
        EXPECT_DOUBLE_EQ(acc.accX, f.accX);
        EXPECT_DOUBLE_EQ(acc.accY, f.accY);
        EXPECT_EQ(acc.lastEventNs, t0 + f.atMs * ms);
    }
}

TEST(DiscreteLineWheelAccumulator, NonFiniteDeltasChangeNothing) {
    DiscreteLineWheelAccumulator acc;
    acc.feed(2, 0, t0, 10, -5);
    const DiscreteLineWheelAccumulator before = acc;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(acc.feed(2, 0, t0 + ms, nan, 100), WheelLines{});
    EXPECT_EQ(acc.feed(1, 0, t0 + 2 * ms, 100, -inf), WheelLines{});
    EXPECT_EQ(acc.feed(4, 0, t0 + 300 * ms, inf, 0), WheelLines{});
    EXPECT_EQ(acc, before);
}

}  // namespace
}  // namespace tavlin
