#include "TavlinMac/media/speaker/ambient_audio_aura.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavlin {

namespace {

constexpr auto emitInterval = std::chrono::milliseconds(66);
constexpr double syntheticAfterSeconds = 1.6;
constexpr float silenceFloor = 0.00001f;

uint8_t level(double value) {
    const double scaled = std::trunc(value * 255.0);
    if (!(scaled > 0)) return 0;
    return uint8_t(std::min(scaled, 255.0));
}

double clamp01(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

std::shared_ptr<AmbientAudioAura> AmbientAudioAura::make(Dependencies dependencies) {
    return std::shared_ptr<AmbientAudioAura>(new AmbientAudioAura(std::move(dependencies)));
}

AmbientAudioAura::AmbientAudioAura(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      clock_(deps_.clock ? deps_.clock : Clock::system()),
      state_(std::make_shared<Guarded<State>>()),
      workQueue_("com.tavlin.audio.aura", clock_) {}

AmbientAudioAura::~AmbientAudioAura() {
    workQueue_.sync([this] {
        ++timerGeneration_;
        timer_.cancel();
        tap_.reset();
        if (outputListener_ && deps_.capture) deps_.capture->removeOutputListener(*outputListener_);
    });
}

void AmbientAudioAura::post(void (AmbientAudioAura::*task)()) {
    workQueue_.async([weak = weak_from_this(), task] {
        if (auto self = weak.lock()) ((*self).*task)();
    });
}

void AmbientAudioAura::setOnAuraUpdate(AuraUpdate callback) {
    state_->withLock([&](State& s) { s.onAuraUpdate = std::move(callback); });
}

void AmbientAudioAura::setEnabled(bool enabled) {
    const bool changed = state_->withLock([&](State& s) {
        if (s.enabled == enabled) return false;
        s.enabled = enabled;
        return true;
    });
    if (changed) post(&AmbientAudioAura::reevaluate);
}

void AmbientAudioAura::setHasConnectedClients(bool connected) {
    const bool changed = state_->withLock([&](State& s) {
        if (s.hasConnectedClients == connected) return false;
        s.hasConnectedClients = connected;
        return true;
    });
    if (changed) post(&AmbientAudioAura::reevaluate);
}

void AmbientAudioAura::stop() {
    state_->withLock([](State& s) {
        s.enabled = false;
        s.hasConnectedClients = false;
    });
    workQueue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stopAura(true);
    });
}

AmbientAudioAura::TapMode AmbientAudioAura::mode() const {
    return state_->withLock([](const State& s) { return s.mode; });
}

void AmbientAudioAura::settle() {
    for (;;) {
        const uint64_t posted = workQueue_.postedCount();
        workQueue_.drain();
        if (posted == workQueue_.postedCount()) return;
    }
}

bool AmbientAudioAura::busy() {
    if (deps_.mic && deps_.mic->isDemandingAudio()) return true;
    return deps_.camera && deps_.camera->isStreamingVideo();
}

bool AmbientAudioAura::outputRunning() {
    return deps_.audioPower && deps_.audioPower->isOutputRunningSomewhere();
}

void AmbientAudioAura::reevaluate() {
    const auto [enabled, clients] =
        state_->withLock([](const State& s) { return std::make_pair(s.enabled, s.hasConnectedClients); });
    if (!enabled || !clients) {
        stopAura(true);
        return;
    }
    // One listener for the service's life: default-output changes and running changes re-evaluate.
    if (!outputListener_ && deps_.capture) {
        outputListener_ = deps_.capture->addOutputListener([this, weak = weak_from_this()](auto event) {
            if (weak.expired()) return;
            // The tap records one output: a new default output, or the host's sound moving onto the
            // speaker's mute sink and back, gets a tap of its own.
            if (event != SystemAudioCapture::OutputEvent::runningChanged) post(&AmbientAudioAura::retap);
            post(&AmbientAudioAura::reevaluate);
        });
    }
    const bool running = outputRunning();
    const bool occupied = busy();
    state_->withLock([&](State& s) { s.isOutputRunning = running; });
    if (running && !occupied) {
        startAura();
        return;
    }
    stopAura(true);
}

void AmbientAudioAura::startAura() {
    if (mode() != TapMode::stopped) return;
    const double now = clock_->monotonic();
    state_->withLock([&](State& s) {
        s.tapStartedAt = now;
        s.bassEnv = s.midEnv = s.lpStateL = s.lpStateR = 0;
        s.nonZeroSeenAt = 0;
    });
    const bool tapped = startTap();
    state_->withLock([&](State& s) { s.mode = tapped ? TapMode::realTap : TapMode::syntheticFallback; });
    // First tick at once.
    ++timerGeneration_;
    timer_.cancel();
    scheduleTick(std::chrono::steady_clock::duration::zero());
}

bool AmbientAudioAura::startTap() {
    tap_.reset();
    if (!deps_.capture || !deps_.capture->available()) return false;
    SystemAudioCapture::TapParameters parameters;
    parameters.tapName = "Tavlin Ambient Aura Tap";
    parameters.muteHost = false;
    parameters.deviceName = "Tavlin Aura";
    parameters.uidPrefix = "com.tavlin.aura.agg.";
    std::shared_ptr<Guarded<State>> state = state_;
    std::shared_ptr<Clock> clock = clock_;
    auto started = deps_.capture->start(
        parameters,
        [state, clock](std::span<const AudioBufferView> buffers) { analyzeBuffer(*state, *clock, buffers); },
        nullptr);
    tap_ = std::move(started.tap);
    return bool(tap_);
}

void AmbientAudioAura::retap() {
    // Only a live real tap follows; a stopped aura taps the output it finds when it starts, and the
    // synthetic pattern has let its tap go for good.
    if (!tap_ || mode() != TapMode::realTap) return;
    if (!startTap()) state_->withLock([](State& s) { s.mode = TapMode::syntheticFallback; });
}

void AmbientAudioAura::scheduleTick(std::chrono::steady_clock::duration delay) {
    const uint64_t generation = timerGeneration_;
    auto tick = [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->timerGeneration_ != generation) return;
        self->emitTick();
    };
    if (delay == std::chrono::steady_clock::duration::zero()) {
        workQueue_.async(tick);
        return;
    }
    timer_ = workQueue_.asyncAfter(delay, tick);
}

void AmbientAudioAura::stopAura(bool offUpdate) {
    ++timerGeneration_;
    timer_.cancel();
    timer_ = {};
    tap_.reset();
    const auto [was, callback] = state_->withLock([](State& s) {
        const TapMode previous = s.mode;
        s.mode = TapMode::stopped;
        s.bassEnv = 0;
        s.midEnv = 0;
        return std::make_pair(previous, s.onAuraUpdate);
    });
    if (offUpdate && was != TapMode::stopped && callback) callback(false, 0, 0);
}

void AmbientAudioAura::emitTick() {
    if (!outputRunning() || busy()) {
        stopAura(true);
        return;
    }
    const double now = clock_->monotonic();
    const auto [update, callback, mode] = state_->withLock([&](State& s) {
        const std::optional<Update> u = computeLevels(s, now);
        return std::make_tuple(u, s.onAuraUpdate, s.mode);
    });
    // Fallen back: the silent tap is released.
    if (mode == TapMode::syntheticFallback && tap_) tap_.reset();
    if (update && callback) callback(update->active, update->bass, update->mid);
    scheduleTick(emitInterval);
}

std::optional<AmbientAudioAura::Update> AmbientAudioAura::computeLevels(State& s, double now) {
    if (!s.enabled || !s.hasConnectedClients || s.mode == TapMode::stopped) return std::nullopt;
    if (s.mode == TapMode::realTap) {
        if (s.nonZeroSeenAt == 0 && now - s.tapStartedAt >= syntheticAfterSeconds) {
            s.mode = TapMode::syntheticFallback;
        } else {
            return Update{true, level(s.bassEnv), level(s.midEnv)};
        }
    }
    s.synthPhase += 0.066;
    const double t = s.synthPhase;
    const double bass = 0.42 + 0.34 * std::sin(1.15 * t) + 0.14 * std::sin(2.45 * t + 0.8);
    const double mid = 0.5 + 0.42 * std::sin(0.42 * t + 1.2);
    return Update{true, level(bass), level(mid)};
}

void AmbientAudioAura::analyzeBuffer(Guarded<State>& state, const Clock& clock,
                                     std::span<const AudioBufferView> buffers) {
    if (buffers.empty() || !buffers[0].data || buffers[0].byteSize < 8) return;
    const size_t channels = std::max<uint32_t>(buffers[0].channels, 1);
    const size_t frames = (buffers[0].byteSize / 4) / channels;
    if (frames == 0) return;
    const auto* samples = static_cast<const float*>(buffers[0].data);
    double lp = state.withLock([](const State& s) { return s.lpStateL; });
    const size_t step = frames > 256 ? 2 : 1;
    double bassSum = 0, midSum = 0;
    float peak = 0;
    size_t visited = 0;
    for (size_t f = 0; f < frames; f += step, ++visited) {
        const float sample = samples[f * channels];
        const double x = sample;
        lp = lp + (x - lp) * 0.019;
        bassSum += lp * lp;
        midSum += (x - lp) * (x - lp);
        peak = std::max(peak, std::fabs(sample));
    }
    const double n = double(visited);
    const double bass = clamp01(std::pow(std::sqrt(bassSum / n) * 3.8, 0.65));
    const double mid = clamp01(std::pow(std::sqrt(midSum / n) * 3.4, 0.7));
    const double now = peak > silenceFloor ? clock.monotonic() : 0;
    state.withLock([&](State& s) {
        s.lpStateL = lp;
        if (now != 0) s.nonZeroSeenAt = now;
        s.bassEnv += (bass - s.bassEnv) * (bass > s.bassEnv ? 0.14 : 0.022);
        s.midEnv += (mid - s.midEnv) * (mid > s.midEnv ? 0.10 : 0.018);
    });
}

}  // namespace tavlin
