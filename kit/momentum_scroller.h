#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "kit/packet.h"

namespace tavlin {

// One scroll step in whole points with its touch and momentum phases; one `scroll` packet.
struct CVScrollSample {
    float dx = 0;
    float dy = 0;
    CVScrollPhase phase = CVScrollPhase::none;
    CVScrollPhase momentum = CVScrollPhase::none;

    CVPacket packet() const { return CVPacket::scroll{dx, dy, phase, momentum}; }
    bool operator==(const CVScrollSample&) const = default;
};

namespace momentum_state {
struct coasting {
    bool beganEmitted = false;  // whether the momentum-began sample has gone out
    bool operator==(const coasting&) const = default;
};
struct idle {
    bool operator==(const idle&) const = default;
};
struct touching {
    bool operator==(const touching&) const = default;
};
}  // namespace momentum_state

// Turns finger motion into whole-point scroll samples with touch phases and, after a fast enough
// release, into momentum samples that decay exponentially. A plain value without locks and without
// a timer: the owner drives it from one thread and calls tick(dt) with the seconds since the last
// call for as long as isCoasting() holds. It never fails: non-finite input changes nothing, and
// non-finite intermediate results end the motion.
class MomentumScroller {
  public:
    struct Configuration {
        double emaAlpha;        // weight of the newest velocity in the running average
        double friction;        // decay rate of momentum, per second
        double minLaunchSpeed;  // lowest release speed that starts momentum, points per second
        double stopSpeed;       // speed below which momentum stops, points per second
        double maxSpeed;        // velocity limit, points per second
        double sensitivity;     // factor on finger motion
        double slowScale;       // extra factor for slow finger motion
        double flingGain;       // extra factor for fast finger motion

        // Limits each finite value to its range and replaces a non-finite one by its default.
        // The fields stay settable, so the operations check them again where they use them.
        explicit Configuration(double emaAlpha = 0.35, double friction = 2.8, double minLaunchSpeed = 45,
                               double stopSpeed = 8, double maxSpeed = 6000, double sensitivity = 1,
                               double slowScale = 1, double flingGain = 1);
        bool operator==(const Configuration&) const = default;
    };

    using coasting = momentum_state::coasting;
    using idle = momentum_state::idle;
    using touching = momentum_state::touching;
    using State = std::variant<coasting, idle, touching>;

    struct Velocity {
        double x = 0;
        double y = 0;
        bool operator==(const Velocity&) const = default;
    };

    Configuration config;

    explicit MomentumScroller(Configuration config = Configuration());

    std::vector<CVScrollSample> touchBegan();
    // Finger motion in points since the last call and the seconds it took.
    std::optional<CVScrollSample> touchMoved(double dx, double dy, double dt);
    std::vector<CVScrollSample> touchEnded(bool cancelled);
    // Seconds since the previous tick.
    std::optional<CVScrollSample> tick(double dt);
    // Ends everything, with the samples that close what was open.
    std::vector<CVScrollSample> cancel();
    // Ends everything silently.
    void reset();

    bool isActive() const { return !std::holds_alternative<idle>(state_); }
    bool isCoasting() const { return std::holds_alternative<coasting>(state_); }
    Velocity velocity() const { return {velocityX_, velocityY_}; }
    double speed() const;

    const State& state() const { return state_; }
    bool hasVelocitySample() const { return hasVelocitySample_; }
    double velocityX() const { return velocityX_; }
    double velocityY() const { return velocityY_; }
    double subPixelX() const { return subPixelX_; }
    double subPixelY() const { return subPixelY_; }

    // (x, y) shortened to length L along its direction when longer; (0, 0) when L is not a
    // positive finite number or x or y is NaN. Infinite components keep their direction.
    static Velocity limit(double x, double y, double L);

    bool operator==(const MomentumScroller&) const = default;

  private:
    bool beganEmitted() const;
    void clearMotion();
    // Adds (x, y) to the sub-point remainders and takes out the whole points.
    Velocity takeWholePoints(double x, double y);
    std::optional<CVScrollSample> stopCoasting();

    State state_ = idle{};
    bool hasVelocitySample_ = false;
    double velocityX_ = 0;
    double velocityY_ = 0;
    double subPixelX_ = 0;
    double subPixelY_ = 0;
};

}  // namespace tavlin
