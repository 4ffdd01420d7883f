#include "kit/momentum_scroller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlin {

namespace {

constexpr double kMaxStep = 1'000'000;           // longest finger step, points
constexpr double kShortestInterval = 1.0 / 240;  // seconds; shorter samples count as this long
constexpr double kFlingSpeed = 420;              // points per second where fast motion takes over

bool isPositiveFinite(double x) {
    return x > 0 && std::isfinite(x);
}

double orDefault(double x, double fallback) {
    return std::isfinite(x) ? x : fallback;
}

// A factor read from a field that may have been set directly: non-finite is neutral, negative is 0.
double factorField(double x) {
    return std::isfinite(x) ? std::max(x, 0.0) : 1.0;
}

// Whole points travel as Float; a value beyond Float's range becomes an infinity of its sign.
float toFloat(double x) {
    constexpr double maxFloat = std::numeric_limits<float>::max();
    if (x > maxFloat) return std::numeric_limits<float>::infinity();
    if (x < -maxFloat) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

CVScrollSample touchSample(CVScrollPhase phase, double dx = 0, double dy = 0) {
    return {toFloat(dx), toFloat(dy), phase, CVScrollPhase::none};
}

CVScrollSample momentumSample(CVScrollPhase momentum, double dx = 0, double dy = 0) {
    return {toFloat(dx), toFloat(dy), CVScrollPhase::none, momentum};
}

}  // namespace

MomentumScroller::Configuration::Configuration(double emaAlpha, double friction, double minLaunchSpeed,
                                               double stopSpeed, double maxSpeed, double sensitivity,
                                               double slowScale, double flingGain)
    : emaAlpha(std::isfinite(emaAlpha) ? std::clamp(emaAlpha, 0.05, 1.0) : 0.35),
      friction(std::max(orDefault(friction, 2.8), 0.1)),
      minLaunchSpeed(std::max(orDefault(minLaunchSpeed, 45), 0.0)),
      stopSpeed(std::max(orDefault(stopSpeed, 8), 0.5)),
      maxSpeed(std::max(orDefault(maxSpeed, 6000), 100.0)),
      sensitivity(std::max(orDefault(sensitivity, 1), 0.1)),
      slowScale(std::max(orDefault(slowScale, 1), 0.1)),
      flingGain(std::max(orDefault(flingGain, 1), 0.2)) {}

MomentumScroller::MomentumScroller(Configuration config) : config(config) {}

MomentumScroller::Velocity MomentumScroller::limit(double x, double y, double L) {
    if (!isPositiveFinite(L) || std::isnan(x) || std::isnan(y)) return {};
    const double len = std::hypot(x, y);
    if (std::isfinite(len)) {
        if (len > L) {
            const double factor = L / len;
            return {x * factor, y * factor};
        }
        return {x, y};
    }
    const bool xInf = std::isinf(x);
    const bool yInf = std::isinf(y);
    if (xInf && !yInf) return {std::copysign(L, x), 0};
    if (yInf && !xInf) return {0, std::copysign(L, y)};
    if (xInf && yInf) {
        const double c = L / std::sqrt(2.0);
        return {std::copysign(c, x), std::copysign(c, y)};
    }
    // Both finite but the length overflowed: measure the direction on a scaled copy.
    const double m = std::max(std::fabs(x), std::fabs(y));
    if (m == 0) return {};
    const double qx = x / m;
    const double qy = y / m;
    const double o = std::hypot(qx, qy);
    if (o == 0) return {};
    const double factor = L / o;
    return {qx * factor, qy * factor};
}

double MomentumScroller::speed() const {
    return std::hypot(velocityX_, velocityY_);
}

bool MomentumScroller::beganEmitted() const {
    const auto* c = std::get_if<coasting>(&state_);
    return c != nullptr && c->beganEmitted;
}

void MomentumScroller::clearMotion() {
    hasVelocitySample_ = false;
    velocityX_ = velocityY_ = 0;
    subPixelX_ = subPixelY_ = 0;
}

void MomentumScroller::reset() {
    state_ = idle{};
    clearMotion();
}

MomentumScroller::Velocity MomentumScroller::takeWholePoints(double x, double y) {
    const auto split = [](double& remainder, double add) {
        const double sum = remainder + add;
        const double whole = std::trunc(sum);
        remainder = sum - whole;
        if (!std::isfinite(remainder)) remainder = 0;
        return whole;
    };
    const double wx = split(subPixelX_, x);
    const double wy = split(subPixelY_, y);
    return {wx, wy};
}

std::vector<CVScrollSample> MomentumScroller::touchBegan() {
    std::vector<CVScrollSample> out;
    if (beganEmitted()) out.push_back(momentumSample(CVScrollPhase::ended));
    clearMotion();
    state_ = touching{};
    out.push_back(touchSample(CVScrollPhase::began));
    return out;
}

std::optional<CVScrollSample> MomentumScroller::touchMoved(double dx, double dy, double dt) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || !isPositiveFinite(dt)) return std::nullopt;

    const bool wasTouching = std::holds_alternative<touching>(state_);
    if (!wasTouching) {
        clearMotion();
        state_ = touching{};
    }

    const double s = factorField(config.sensitivity);
    const double a = factorField(config.slowScale);
    const double b = factorField(config.flingGain);
    const double M = isPositiveFinite(config.maxSpeed) ? config.maxSpeed : 6000;
    const double alpha = std::isfinite(config.emaAlpha) ? std::clamp(config.emaAlpha, 0.05, 1.0) : 0.35;

    const double t = std::max(dt, kShortestInterval);

    double f = 1;
    if (a != 1 || b != 1) {
        const double r = std::exp(-(std::hypot(dx, dy) / t) / kFlingSpeed);
        f = (b - a) * (1 - r) + a;
    }

    const double k = s * f;
    double sx = dx * k;
    double sy = dy * k;
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        sx = dx;
        sy = dy;
    }
    const Velocity step = limit(sx, sy, kMaxStep);

    Velocity v = limit(step.x / t, step.y / t, M);
    if (hasVelocitySample_) {
        v = {v.x * alpha + (1 - alpha) * velocityX_, v.y * alpha + (1 - alpha) * velocityY_};
    } else {
        hasVelocitySample_ = true;
    }
    const Velocity smoothed = limit(v.x, v.y, M);
    velocityX_ = smoothed.x;
    velocityY_ = smoothed.y;

    const Velocity whole = takeWholePoints(step.x, step.y);
    if (!wasTouching) return touchSample(CVScrollPhase::began, whole.x, whole.y);
    if (whole.x == 0 && whole.y == 0) return std::nullopt;
    return touchSample(CVScrollPhase::changed, whole.x, whole.y);
}

std::vector<CVScrollSample> MomentumScroller::touchEnded(bool cancelled) {
    if (!std::holds_alternative<touching>(state_)) return {};
    const double launched = speed();
    const double threshold = std::isfinite(config.minLaunchSpeed) ? std::max(config.minLaunchSpeed, 0.0) : 45;
    if (cancelled || !std::isfinite(launched) || launched < threshold) {
        reset();
    } else {
        state_ = coasting{false};
    }
    return {touchSample(CVScrollPhase::ended)};
}

std::optional<CVScrollSample> MomentumScroller::stopCoasting() {
    const bool began = beganEmitted();
    reset();
    if (began) return momentumSample(CVScrollPhase::ended);
    return std::nullopt;
}

std::optional<CVScrollSample> MomentumScroller::tick(double dt) {
    if (!isCoasting() || !isPositiveFinite(dt)) return std::nullopt;

    const double F = config.friction;
    if (!isPositiveFinite(F)) return stopCoasting();
    const double d = std::exp(-dt * F);
    if (!std::isfinite(d) || d >= 1) return stopCoasting();

    // Exact distance travelled by an exponentially decaying velocity over dt.
    const double moveX = velocityX_ * (1 - d) / F;
    const double moveY = velocityY_ * (1 - d) / F;
    const double newX = velocityX_ * d;
    const double newY = velocityY_ * d;
    const double newSpeed = std::hypot(newX, newY);
    if (!std::isfinite(moveX) || !std::isfinite(moveY) || !std::isfinite(newSpeed)) return stopCoasting();
    velocityX_ = newX;
    velocityY_ = newY;

    const double stop = isPositiveFinite(config.stopSpeed) ? config.stopSpeed : 8;
    const Velocity whole = takeWholePoints(moveX, moveY);
    const bool zero = whole.x == 0 && whole.y == 0;
    const bool began = beganEmitted();

    if (newSpeed < stop) {
        reset();
        if (began || !zero) return momentumSample(CVScrollPhase::ended, whole.x, whole.y);
        return std::nullopt;
    }
    if (!began) {
        state_ = coasting{true};
        return momentumSample(CVScrollPhase::began, whole.x, whole.y);
    }
    if (zero) return std::nullopt;
    return momentumSample(CVScrollPhase::changed, whole.x, whole.y);
}

std::vector<CVScrollSample> MomentumScroller::cancel() {
    std::vector<CVScrollSample> out;
    if (std::holds_alternative<touching>(state_)) {
        out.push_back(touchSample(CVScrollPhase::cancelled));
    } else if (beganEmitted()) {
        out.push_back(momentumSample(CVScrollPhase::ended));
    }
    reset();
    return out;
}

}  // namespace tavlin
