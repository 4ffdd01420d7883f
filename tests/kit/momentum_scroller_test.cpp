#include "kit/momentum_scroller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/clock.h"

namespace tavlin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Config = MomentumScroller::Configuration;
using P = CVScrollPhase;

CVScrollSample touch(P phase, float dx = 0, float dy = 0) {
    return {dx, dy, phase, P::none};
}
CVScrollSample momentum(P phase, float dx = 0, float dy = 0) {
    return {dx, dy, P::none, phase};
}

std::vector<double> fields(const Config& c) {
    return {c.emaAlpha, c.friction,    c.minLaunchSpeed, c.stopSpeed,
            c.maxSpeed, c.sensitivity, c.slowScale,      c.flingGain};
}

TEST(MomentumScroller, ConfigurationLimitsAndDefaults) {
    EXPECT_EQ(fields(Config(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN)),
              (std::vector<double>{0.35, 2.8, 45, 8, 6000, 1, 1, 1}));
    EXPECT_EQ(fields(Config(kInf, -kInf, kInf, -kInf, kInf, kInf, -kInf, kNaN)),
              (std::vector<double>{0.35, 2.8, 45, 8, 6000, 1, 1, 1}));
    EXPECT_EQ(fields(Config()), fields(Config(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN)));
    EXPECT_EQ(fields(Config(2, 0.01, 45, 8, 50)), (std::vector<double>{1, 0.1, 45, 8, 100, 1, 1, 1}));
    EXPECT_EQ(fields(Config(-1, -1, -1, -1, -1, -1, -1, -1)),
              (std::vector<double>{0.05, 0.1, 0, 0.5, 100, 0.1, 0.1, 0.2}));
    EXPECT_EQ(fields(Config(0.5, 5, 10, 2, 9000, 3, 0.5, 2)),
              (std::vector<double>{0.5, 5, 10, 2, 9000, 3, 0.5, 2}));
}

TEST(MomentumScroller, WholePointsAccumulateTowardZero) {
    MomentumScroller s;
    EXPECT_EQ(s.touchBegan(), (std::vector{touch(P::began)}));
    EXPECT_TRUE(s.isActive());
    EXPECT_EQ(s.touchMoved(0.4, -0.4, 0.01), std::nullopt);
    EXPECT_EQ(s.touchMoved(0.4, -0.4, 0.01), std::nullopt);
    EXPECT_EQ(s.touchMoved(0.4, -0.4, 0.01), touch(P::changed, 1, -1));
    EXPECT_NEAR(s.subPixelX(), 0.2, 1e-12);
    EXPECT_NEAR(s.subPixelY(), -0.2, 1e-12);
    EXPECT_EQ(s.touchMoved(2.9, 0, 0.01), touch(P::changed, 3, 0));
    EXPECT_NEAR(s.subPixelX(), 0.1, 1e-12);
    EXPECT_NEAR(s.subPixelY(), -0.2, 1e-12);
}

TEST(MomentumScroller, BadMotionChangesNothing) {
    MomentumScroller s;
    s.touchBegan();
    s.touchMoved(3.5, 1, 0.01);
    const MomentumScroller before = s;
    const std::tuple<double, double, double> bad[] = {{1, 1, 0},       {1, 1, -0.01},   {1, 1, kNaN},
                                                      {1, 1, kInf},    {kNaN, 1, 0.01}, {1, kInf, 0.01},
                                                      {-kInf, 0, 0.01}};
    for (auto [dx, dy, dt] : bad) {
        EXPECT_EQ(s.touchMoved(dx, dy, dt), std::nullopt);
        EXPECT_EQ(s, before);
    }
    MomentumScroller idle;
    EXPECT_EQ(idle.touchMoved(kNaN, 0, 0.01), std::nullopt);
    EXPECT_FALSE(idle.isActive());
}

TEST(MomentumScroller, VelocityUsesShortestIntervalAndRunningAverage) {
    MomentumScroller s(Config(0.5));
    s.touchBegan();
    s.touchMoved(1, 0, 0.001);  // counts as 1/240 s
    EXPECT_TRUE(s.hasVelocitySample());
    EXPECT_DOUBLE_EQ(s.velocityX(), 240);
    s.touchMoved(0, 2, 0.01);  // 200 points per second down, averaged with weight 0.5
    EXPECT_DOUBLE_EQ(s.velocityX(), 120);
    EXPECT_DOUBLE_EQ(s.velocityY(), 100);
    EXPECT_DOUBLE_EQ(s.speed(), std::hypot(120, 100));
    EXPECT_EQ(s.velocity(), (MomentumScroller::Velocity{120, 100}));
    // The velocity never exceeds maxSpeed, and a steady fast motion settles on it.
    for (int i = 0; i < 40; ++i) {
        s.touchMoved(500, 0, 0.01);
        EXPECT_LE(s.speed(), 6000);
    }
    EXPECT_NEAR(s.speed(), 6000, 1e-6);
}

TEST(MomentumScroller, SpeedFactorBlendsSlowAndFast) {
    MomentumScroller s(Config(1, 2.8, 45, 8, 1e9, 1, 0.5, 2));
    s.touchBegan();
    s.touchMoved(1000, 0, 0.01);  // 100000 points per second: the fling gain
    EXPECT_EQ(s.touchMoved(1000, 0, 0.01), touch(P::changed, 2000, 0));
    s.touchMoved(0.001, 0, 1);  // a thousandth of a point per second: the slow scale
    EXPECT_NEAR(s.velocityX(), 0.0005, 1e-8);
}

TEST(MomentumScroller, HugeStepsAreShortenedAlongTheirDirection) {
    MomentumScroller s;
    s.config.sensitivity = 1e9;
    s.touchBegan();
    EXPECT_EQ(s.touchMoved(3, 4, 1), touch(P::changed, 600000, 800000));
    EXPECT_NEAR(s.speed(), 6000, 1e-9);
    // A product that overflows falls back to the raw motion.
    s.config.sensitivity = 1e300;
    EXPECT_EQ(s.touchMoved(1e10, 0, 1), touch(P::changed, 1000000, 0));
}

TEST(MomentumScroller, Limit) {
    using V = MomentumScroller::Velocity;
    const double c = 10 / std::sqrt(2.0);
    struct Case {
        double x, y, L;
        V expected;
    };
    const Case cases[] = {
        {3, 4, 10, {3, 4}},         {6, 8, 5, {3, 4}},          {-6, 8, 5, {-3, 4}},
        {kInf, 7, 10, {10, 0}},     {-kInf, 7, 10, {-10, 0}},   {7, -kInf, 10, {0, -10}},
        {kInf, -kInf, 10, {c, -c}}, {1e308, 1e308, 10, {c, c}}, {-1e308, 0, 10, {-10, 0}},
        {kNaN, 1, 10, {0, 0}},      {1, kNaN, 10, {0, 0}},      {3, 4, 0, {0, 0}},
        {3, 4, -1, {0, 0}},         {3, 4, kInf, {0, 0}},       {3, 4, kNaN, {0, 0}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.x << ", " << t.y << ", " << t.L);
        const V got = MomentumScroller::limit(t.x, t.y, t.L);
        EXPECT_NEAR(got.x, t.expected.x, 1e-12);
        EXPECT_NEAR(got.y, t.expected.y, 1e-12);
    }
}

// Starts a touch and releases it at `speed` points per second along x.
MomentumScroller released(double speed, Config config = Config()) {
    MomentumScroller s(config);
    s.touchBegan();
    s.touchMoved(speed / 100, 0, 0.01);
    EXPECT_EQ(s.touchEnded(false), (std::vector{touch(P::ended)}));
    return s;
}

TEST(MomentumScroller, CoastsToAStopDrivenByTheClock) {
    MomentumScroller s = released(3000);
    ASSERT_TRUE(s.isCoasting());
    EXPECT_EQ(s.state(), MomentumScroller::State(MomentumScroller::coasting{false}));

    // The owner's display-link loop: one tick per frame, dt from the clock.
    ManualClock clock;
    double last = clock.monotonic();
    const double decay = std::exp(-2.8 / 60);
    std::vector<CVScrollSample> samples;
    int ticks = 0;
    double expectedSpeed = 3000;
    while (s.isCoasting() && ticks < 1000) {
        clock.advance(1.0 / 60);
        const double now = clock.monotonic();
        const auto sample = s.tick(now - last);
        last = now;
        ++ticks;
        expectedSpeed *= decay;
        if (s.isCoasting()) {
            EXPECT_NEAR(s.speed(), expectedSpeed, 1e-6 * expectedSpeed);
        }
        if (sample) samples.push_back(*sample);
    }
    // 3000 * e^(-2.8 n / 60) < 8 first holds at n = 128 (ln(375) * 60 / 2.8 = 127.006).
    EXPECT_EQ(ticks, 128);
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s, MomentumScroller());

    ASSERT_GE(samples.size(), 3u);
    EXPECT_EQ(samples.front().momentum, P::began);
    EXPECT_EQ(samples.back().momentum, P::ended);
    double total = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].phase, P::none);
        EXPECT_EQ(samples[i].dy, 0);
        if (i > 0 && i + 1 < samples.size()) {
            EXPECT_EQ(samples[i].momentum, P::changed);
            EXPECT_NE(samples[i].dx, 0);  // empty steps are not sent
        }
        total += samples[i].dx;
    }
    // The exact decayed distance up to the stop, less the sub-point remainder dropped at the end.
    const double distance = 3000 * (1 - std::pow(decay, 128)) / 2.8;
    EXPECT_LE(total, distance);
    EXPECT_GT(total, distance - 1);
}

TEST(MomentumScroller, DistanceDoesNotDependOnTheFrameRate) {
    auto coast = [](double dt) {
        MomentumScroller s = released(-2500);
        double total = 0;
        while (s.isCoasting()) {
            if (auto sample = s.tick(dt)) total += sample->dx;
        }
        return total;
    };
    const double at30 = coast(1.0 / 30);
    const double at120 = coast(1.0 / 120);
    EXPECT_LT(at30, -800);
    // Speeds below 8 are cut off, at most one frame apart: 8 / 2.8 points of difference at most.
    EXPECT_NEAR(at30, at120, 8 / 2.8 + 1);
}

TEST(MomentumScroller, MomentumStopsWithinItsBounds) {
    // From the top speed, the coast lasts ln(maxSpeed / stopSpeed) / friction seconds.
    struct Case {
        Config config;
        double dt;
    };
    const Case cases[] = {
        {Config(), 1.0 / 60},
        {Config(0.35, 0.1, 45, 0.5, 6000), 1.0 / 60},
        {Config(0.35, 50, 0, 0.5, 100000), 1.0 / 120},
        {Config(1, 2.8, 45, 8, 6000), 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.config.friction << " " << c.config.stopSpeed << " " << c.dt);
        MomentumScroller s = released(1e7, c.config);
        ASSERT_TRUE(s.isCoasting());
        EXPECT_NEAR(s.speed(), c.config.maxSpeed, 1e-6);
        const double bound =
            std::ceil(std::log(c.config.maxSpeed / c.config.stopSpeed) / (c.config.friction * c.dt)) + 1;
        int ticks = 0;
        while (s.isCoasting()) {
            s.tick(c.dt);
            ASSERT_LE(++ticks, bound);
        }
        EXPECT_EQ(s, MomentumScroller(c.config));
    }
}

TEST(MomentumScroller, SlowOrCancelledReleaseGoesIdle) {
    EXPECT_FALSE(released(30).isActive());
    EXPECT_TRUE(released(50).isCoasting());

    MomentumScroller s;
    s.touchBegan();
    s.touchMoved(30, 0, 0.01);
    EXPECT_EQ(s.touchEnded(true), (std::vector{touch(P::ended)}));
    EXPECT_EQ(s, MomentumScroller());

    // Not touching: nothing to end.
    EXPECT_EQ(s.touchEnded(false), std::vector<CVScrollSample>{});
    MomentumScroller coasting = released(3000);
    const MomentumScroller before = coasting;
    EXPECT_EQ(coasting.touchEnded(false), std::vector<CVScrollSample>{});
    EXPECT_EQ(coasting, before);

    // A launch threshold set to NaN falls back to 45; a negative one launches anything that moved.
    EXPECT_FALSE(released(30, Config()).isCoasting());
    Config nanLaunch;
    nanLaunch.minLaunchSpeed = kNaN;
    EXPECT_FALSE(released(30, nanLaunch).isCoasting());
    Config negLaunch;
    negLaunch.minLaunchSpeed = -5;
    EXPECT_TRUE(released(1, negLaunch).isCoasting());
}

TEST(MomentumScroller, TransitionsAndClosingSamples) {
    // Touch during coasting after momentum began closes the momentum first.
    MomentumScroller s = released(3000);
    EXPECT_EQ(s.tick(1.0 / 60)->momentum, P::began);
    EXPECT_EQ(s.touchBegan(), (std::vector{momentum(P::ended), touch(P::began)}));
    // Before the first tick there is no momentum to close.
    MomentumScroller t = released(3000);
    EXPECT_EQ(t.touchBegan(), (std::vector{touch(P::began)}));

    // Moving without touchBegan starts a touch with `began`, even for a zero step.
    MomentumScroller u;
    EXPECT_EQ(u.touchMoved(0.3, 0, 0.01), touch(P::began));
    EXPECT_TRUE(std::holds_alternative<MomentumScroller::touching>(u.state()));
    MomentumScroller v = released(3000);
    v.tick(1.0 / 60);
    EXPECT_EQ(v.touchMoved(2, 0, 0.01), touch(P::began, 2, 0));
    EXPECT_DOUBLE_EQ(v.velocityX(), 200);  // velocity restarted

    // cancel() from each state.
    MomentumScroller w;
    EXPECT_EQ(w.cancel(), std::vector<CVScrollSample>{});
    w.touchBegan();
    EXPECT_EQ(w.cancel(), (std::vector{touch(P::cancelled)}));
    EXPECT_FALSE(w.isActive());
    MomentumScroller x = released(3000);
    EXPECT_EQ(x.cancel(), std::vector<CVScrollSample>{});
    MomentumScroller y = released(3000);
    y.tick(1.0 / 60);
    EXPECT_EQ(y.cancel(), (std::vector{momentum(P::ended)}));
    EXPECT_EQ(y, MomentumScroller());

    MomentumScroller z = released(3000);
    z.reset();
    EXPECT_EQ(z, MomentumScroller());
}

TEST(MomentumScroller, TickNeverFails) {
    // Bad intervals change nothing.
    MomentumScroller s = released(3000);
    s.tick(1.0 / 60);
    const MomentumScroller before = s;
    for (double dt : {0.0, -1.0, kNaN, kInf}) {
        EXPECT_EQ(s.tick(dt), std::nullopt);
        EXPECT_EQ(s, before);
    }
    // Not coasting: nothing.
    MomentumScroller idle;
    EXPECT_EQ(idle.tick(1.0 / 60), std::nullopt);

    // A friction set to something unusable ends the momentum, closing it when it had begun.
    for (double friction : {0.0, -1.0, kNaN, kInf, 1e-300}) {
        SCOPED_TRACE(friction);
        MomentumScroller began = released(3000);
        began.tick(1.0 / 60);
        began.config.friction = friction;
        EXPECT_EQ(began.tick(1.0 / 60), momentum(P::ended));
        EXPECT_FALSE(began.isActive());
        EXPECT_EQ(began.speed(), 0);
        EXPECT_EQ(began.subPixelX(), 0);

        MomentumScroller fresh = released(3000);
        fresh.config.friction = friction;
        EXPECT_EQ(fresh.tick(1.0 / 60), std::nullopt);
        EXPECT_FALSE(fresh.isActive());
    }

    // A very long tick stops at once, carrying the whole remaining distance.
    MomentumScroller longTick = released(3000);
    EXPECT_EQ(longTick.tick(1e300), momentum(P::ended, std::trunc(3000 / 2.8), 0));

    // A stop speed set to nonsense falls back to 8.
    MomentumScroller badStop = released(3000);
    badStop.config.stopSpeed = kNaN;
    int ticks = 0;
    while (badStop.isCoasting()) {
        badStop.tick(1.0 / 60);
        ++ticks;
    }
    EXPECT_EQ(ticks, 128);
}

TEST(MomentumScroller, SampleMakesAScrollPacket) {
    const CVScrollSample sample{3, -2, P::none, P::changed};
    EXPECT_EQ(sample.packet(), CVPacket(CVPacket::scroll{3, -2, P::none, P::changed}));
    EXPECT_NE(sample, (CVScrollSample{3, -2, P::changed, P::none}));
}

}  // namespace
}  // namespace tavlin
