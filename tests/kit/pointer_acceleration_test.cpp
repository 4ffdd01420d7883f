#include "kit/pointer_acceleration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavlin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct GainCase {
    double speed;
    double gain;
};

TEST(PointerAcceleration, GainCurves) {
    const GainCase normal[] = {
        {0, 0.65},      {1, 1.689315},  {5, 3.565078},   {10, 5.048725},
        {20, 6.810460}, {50, 8.301785}, {100, 8.494427},
    };
    for (const auto& c : normal) EXPECT_NEAR(CVPhysics::pointerGain(c.speed), c.gain, 5e-7) << c.speed;
    const GainCase precise[] = {{0, 1.1}, {1, 1.267907}, {10, 2.287344}, {50, 3.167442}};
    for (const auto& c : precise)
        EXPECT_NEAR(CVPhysics::precisePointerGain(c.speed), c.gain, 5e-7) << c.speed;
    EXPECT_NEAR(CVPhysics::precisePointerGain(5), (1 - std::exp(-5.0 / 12.0)) * 2.1 + 1.1, 1e-15);
    // The curves rise toward 0.65 + 0.8 + 7.05 and 1.1 + 2.1.
    EXPECT_NEAR(CVPhysics::pointerGain(1e6), 8.5, 1e-12);
    EXPECT_NEAR(CVPhysics::precisePointerGain(1e6), 3.2, 1e-12);
    double previous = 0;
    for (double v = 0; v < 200; v += 0.5) {
        const double g = CVPhysics::pointerGain(v);
        EXPECT_GT(g, previous) << v;
        previous = g;
    }
}

TEST(PointerAcceleration, BadSpeedsGiveTheBaseGainExactly) {
    for (double bad : {-1.0, -kInf, kInf, kNaN, -1e-300}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CVPhysics::pointerGain(bad), 0.65);
        EXPECT_EQ(CVPhysics::precisePointerGain(bad), 1.1);
    }
}

TEST(PointerAcceleration, StepScalesBothComponentsByOneFactor) {
    // dtMs 8: scale 0.96, so v = speed / 0.96.
    const double v = 5.0 / (8.0 / (1000.0 / 120.0));
    const auto m = CVPhysics::accelerate(8, false, 3, 4, 1.5);
    EXPECT_DOUBLE_EQ(m.dx, 3 * (1.5 * CVPhysics::pointerGain(v)));
    EXPECT_DOUBLE_EQ(m.dy, 4 * (1.5 * CVPhysics::pointerGain(v)));
    const auto p = CVPhysics::accelerate(8, true, 3, 4, 1.5);
    EXPECT_DOUBLE_EQ(p.dx, 3 * (1.5 * CVPhysics::precisePointerGain(v)));
    EXPECT_DOUBLE_EQ(p.dy, 4 * (1.5 * CVPhysics::precisePointerGain(v)));

    // An interval of 0 counts as 8 ms.
    EXPECT_EQ(CVPhysics::accelerate(0, false, 3, 4, 1.5), m);
    // 1 and 2 ms both floor the scale at 0.25: v = speed * 4.
    const double k4 = CVPhysics::pointerGain(20);
    EXPECT_EQ(CVPhysics::accelerate(1, false, 3, 4, 1), (CVPhysics::Motion{3 * k4, 4 * k4}));
    EXPECT_EQ(CVPhysics::accelerate(2, false, 3, 4, 1), (CVPhysics::Motion{3 * k4, 4 * k4}));
    // 3 ms is past the floor.
    const double k3 = CVPhysics::pointerGain(5.0 / (3.0 / (1000.0 / 120.0)));
    EXPECT_EQ(CVPhysics::accelerate(3, false, 3, 4, 1), (CVPhysics::Motion{3 * k3, 4 * k3}));

    // A negative sensitivity reverses the motion.
    const auto r = CVPhysics::accelerate(8, false, 3, 4, -1.5);
    EXPECT_DOUBLE_EQ(r.dx, -m.dx);
    EXPECT_DOUBLE_EQ(r.dy, -m.dy);
}

TEST(PointerAcceleration, StepNeverFails) {
    struct Case {
        uint16_t dtMs;
        double dx, dy, sensitivity;
    };
    const Case zeroCases[] = {
        {8, 0, 0, 1},        {8, kNaN, 1, 1},  {8, 1, kNaN, 1},      {8, kInf, 1, 1},
        {8, 1, -kInf, 1},    {8, 1, 1, kInf},  {8, 1, 1, -kInf},     {8, 1, 1, kNaN},
        {8, 3, 4, 0},        {8, 1e308, 0, 1}, {8, 1e308, 1e308, 1}, {65535, -1e308, 1e308, 1e10},
        {1, 1e300, 0, 1e10},
    };
    for (const auto& c : zeroCases) {
        SCOPED_TRACE(testing::Message() << c.dtMs << " " << c.dx << " " << c.dy << " " << c.sensitivity);
        for (bool precise : {false, true}) {
            const auto m = CVPhysics::accelerate(c.dtMs, precise, c.dx, c.dy, c.sensitivity);
            EXPECT_EQ(m.dx, 0);
            EXPECT_EQ(m.dy, 0);
        }
    }
    // Tiny motions and the longest interval still give finite, same-direction results.
    const auto tiny = CVPhysics::accelerate(65535, false, 1e-300, -1e-300, 1);
    EXPECT_GT(tiny.dx, 0);
    EXPECT_LT(tiny.dy, 0);
    EXPECT_DOUBLE_EQ(tiny.dx, 1e-300 * 0.65);
}

}  // namespace
}  // namespace tavlin
