#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"

#include <chrono>
#include <cmath>
#include <future>

namespace tavlin {

namespace {

constexpr size_t drainPassFrames = 2048;
constexpr auto watchdogInterval = std::chrono::milliseconds(500);
constexpr auto permissionFrameGap = std::chrono::milliseconds(35);
constexpr double permissionProbeDelay = 1.5;

const char* stopReasonWord(WirelessSpeakerService::StopReason reason) {
    using R = WirelessSpeakerService::StopReason;
    switch (reason) {
        case R::userRequested: return "userRequested";
        case R::clientDisconnected: return "clientDisconnected";
        case R::clientLeaseExpired: return "clientLeaseExpired";
        case R::idleSilenceTimeout: return "idleSilenceTimeout";
        case R::streamError: return "streamError";
        case R::deallocated: return "deallocated";
    }
    return "userRequested";
}

bool keepsLastError(WirelessSpeakerService::StopReason reason) {
    using R = WirelessSpeakerService::StopReason;
    return reason == R::clientLeaseExpired || reason == R::idleSilenceTimeout || reason == R::streamError;
}

// The ring's layout while the fallback runs, until its buffers bring their own.
SourcePCMFormat fallbackFormat() {
    SourcePCMFormat format;
    format.isNonInterleaved = true;
    return format;
}

}  // namespace

struct WirelessSpeakerBridge::CaptureSide {
    SpeakerCaptureRing ring;
    SerialQueue drainQueue;
    // Set from a signal until its pass begins: signals in between add nothing.
    std::atomic<bool> drainPending{false};
    std::weak_ptr<WirelessSpeakerBridge> owner;

    explicit CaptureSide(std::shared_ptr<Clock> clock) : drainQueue("com.corvane.pro.wirelessspeaker.drain", clock) {}

    void signalDrain() {
        if (drainPending.exchange(true, std::memory_order_acq_rel)) return;
        drainQueue.async([this, weak = owner] {
            drainPending.store(false, std::memory_order_release);
            if (auto bridge = weak.lock()) bridge->drainRing();
        });
    }
    void captured(std::span<const AudioBufferView> buffers) {
        if (ring.write(buffers)) signalDrain();
    }
};

// The chunker's view of the control state.
class WirelessSpeakerBridge::DrainOwner final : public SpeakerChunker::Owner {
  public:
    explicit DrainOwner(WirelessSpeakerBridge& bridge) : bridge_(bridge) {}
    SpeakerChunker::Control control() override {
        return bridge_.control_.withLock([](const ControlState& s) {
            return SpeakerChunker::Control{s.active, s.effectiveMuteHost, s.permissionRequired, s.onAudioFrame};
        });
    }
    void silenceGateClosed() override {
        bridge_.control_.withLock([](ControlState& s) { s.isSilenceGated = true; });
    }
    void audibleChunk(bool gateWasClosed) override {
        const double at = bridge_.now();
        const bool clearedPermission = bridge_.control_.withLock([&](ControlState& s) {
            s.lastAudibleAt = at;
            if (gateWasClosed) s.isSilenceGated = false;
            if (!s.permissionRequired) return false;
            s.permissionRequired = false;
            s.lastError.reset();
            return true;
        });
        if (clearedPermission) bridge_.publishState();
    }

  private:
    WirelessSpeakerBridge& bridge_;
};

std::shared_ptr<WirelessSpeakerBridge> WirelessSpeakerBridge::make(Dependencies dependencies) {
    std::shared_ptr<WirelessSpeakerBridge> bridge(new WirelessSpeakerBridge(std::move(dependencies)));
    bridge->init();
    return bridge;
}

WirelessSpeakerBridge::WirelessSpeakerBridge(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      clock_(deps_.clock ? deps_.clock : Clock::system()),
      controlQueue_("com.corvane.pro.wirelessspeaker.control", clock_),
      capture_(std::make_shared<CaptureSide>(clock_)),
      chunker_(std::make_unique<SpeakerChunker>(deps_.makeResampler)),
      drainScratch_(drainPassFrames * 2) {}

void WirelessSpeakerBridge::init() {
    capture_->owner = weak_from_this();
    // A run that was killed while it muted the host left every other program playing into nothing: that
    // is undone when the program starts (or once the sound server that was not there yet is reached), not
    // only when the phone starts the speaker again.
    if (deps_.capture)
        controlQueue_.async([capture = deps_.capture] { capture->removeLeftovers(); });
}

WirelessSpeakerBridge::~WirelessSpeakerBridge() {
    controlQueue_.sync([this] {
        stopStreaming(StopReason::deallocated, false);
        if (outputListener_ && deps_.capture) deps_.capture->removeOutputListener(*outputListener_);
        outputListener_.reset();
    });
    // The drain's pending passes find the bridge gone; the capture side outlives them.
    capture_->owner.reset();
}

WirelessSpeakerService::StatusSnapshot WirelessSpeakerBridge::snapshotOf(const ControlState& s) {
    StatusSnapshot snapshot;
    snapshot.active = s.active;
    snapshot.muteHost = s.active ? s.effectiveMuteHost : s.requestedMuteHost;
    snapshot.sampleRate = 48000;
    snapshot.channels = 2;
    snapshot.supported = true;
    snapshot.permissionRequired = s.permissionRequired;
    snapshot.lastError = s.lastError;
    snapshot.backend = s.backend;
    snapshot.isSilenceGated = s.isSilenceGated;
    return snapshot;
}

WirelessSpeakerService::StatusSnapshot WirelessSpeakerBridge::statusSnapshot() {
    return control_.withLock([](const ControlState& s) { return snapshotOf(s); });
}

void WirelessSpeakerBridge::publishState() {
    auto [callback, snapshot] = control_.withLock([](const ControlState& s) {
        return std::make_pair(s.onStateChange, snapshotOf(s));
    });
    if (callback) callback(snapshot);
}

void WirelessSpeakerBridge::onControl(const std::function<void()>& task) {
    controlQueue_.sync(task);
}

void WirelessSpeakerBridge::setOnAudioFrame(AudioFrame callback) {
    control_.withLock([&](ControlState& s) { s.onAudioFrame = std::move(callback); });
}

void WirelessSpeakerBridge::setOnStateChange(std::function<void(const StatusSnapshot&)> callback) {
    control_.withLock([&](ControlState& s) { s.onStateChange = std::move(callback); });
}

bool WirelessSpeakerBridge::isActive() {
    return control_.withLock([](const ControlState& s) { return s.active; });
}

void WirelessSpeakerBridge::noteClientActivity() {
    const double at = now();
    control_.withLock([&](ControlState& s) { s.lastClientActivityAt = at; });
}

uint64_t WirelessSpeakerBridge::streamGeneration() {
    return control_.withLock([](const ControlState& s) { return s.streamGeneration; });
}

SpeakerCaptureRing::Counters WirelessSpeakerBridge::ringCounters() const {
    return capture_->ring.counters();
}

void WirelessSpeakerBridge::settle() {
    // Each queue may post to the other: go round until neither took new work.
    for (;;) {
        const uint64_t control = controlQueue_.postedCount();
        const uint64_t drain = capture_->drainQueue.postedCount();
        controlQueue_.drain();
        capture_->drainQueue.drain();
        if (control == controlQueue_.postedCount() && drain == capture_->drainQueue.postedCount()) return;
    }
}

// Start, mute and stop.

WirelessSpeakerBridge::StartOutcome WirelessSpeakerBridge::startCapture(bool muteHost) {
    const double at = now();
    const auto [active, previousMute, backend] = control_.withLock([](const ControlState& s) {
        return std::make_tuple(s.active, s.requestedMuteHost, s.backend);
    });
    if (active) {
        control_.withLock([&](ControlState& s) {
            s.lastClientActivityAt = at;
            s.requestedMuteHost = muteHost;
        });
        if (muteHost != previousMute && deps_.capture && deps_.capture->available() &&
            backend == CaptureBackend::coreAudioProcessTap) {
            if (tap_ && tap_->retargetMute(muteHost)) {
                control_.withLock([&](ControlState& s) { s.effectiveMuteHost = muteHost; });
            } else {
                // The live tap keeps its muting: start afresh with the new one.
                stopStreaming(StopReason::userRequested, false);
            }
        }
        const auto [still, snapshot] = control_.withLock([](const ControlState& s) {
            return std::make_pair(s.active, snapshotOf(s));
        });
        if (still) return {true, snapshot, 0};
    }
    stopStreaming(StopReason::userRequested, false);
    resetRing();
    const uint64_t generation = control_.withLock([&](ControlState& s) {
        ++s.streamGeneration;
        s.requestedMuteHost = muteHost;
        s.effectiveMuteHost = false;
        s.permissionRequired = false;
        s.isSilenceGated = false;
        s.lastError.reset();
        s.streamStartedAt = at;
        s.lastAudibleAt = at;
        s.lastClientActivityAt = at;
        return s.streamGeneration;
    });
    if (deps_.capture && deps_.capture->available()) {
        if (startProcessTap(muteHost)) {
            control_.withLock([&](ControlState& s) {
                s.active = true;
                s.effectiveMuteHost = muteHost;
                s.backend = CaptureBackend::coreAudioProcessTap;
                s.lastError.reset();
            });
            startWatchdog();
            log_.info(std::string("Wireless Speaker started via Core Audio Process Tap (muteHost=") +
                      (muteHost ? "1" : "0") + ")");
            return {true, statusSnapshot(), generation};
        }
        log_.error("Core Audio Process Tap unavailable; falling back to ScreenCaptureKit");
    }
    return {false, statusSnapshot(), generation};
}

WirelessSpeakerService::StatusSnapshot WirelessSpeakerBridge::startAsync(bool muteHost,
                                                                      const std::string& deviceID) {
    StatusSnapshot gone;
    gone.sampleRate = 48000;
    gone.channels = 2;
    gone.supported = true;
    gone.lastError = "Service unavailable";
    auto answer = std::make_shared<std::promise<StatusSnapshot>>();
    std::future<StatusSnapshot> future = answer->get_future();
    controlQueue_.async([weak = weak_from_this(), answer, muteHost, deviceID, gone] {
        auto self = weak.lock();
        if (!self) {
            answer->set_value(gone);
            return;
        }
        self->streamDevice_ = deviceID;
        const StartOutcome outcome = self->startCapture(muteHost);
        if (outcome.done) {
            self->publishState();
            answer->set_value(outcome.snapshot);
            return;
        }
        self->startScreenCaptureFallback(outcome.generation, [weak, answer](StatusSnapshot snapshot) {
            if (auto bridge = weak.lock()) bridge->publishState();
            answer->set_value(std::move(snapshot));
        });
    });
    StatusSnapshot result;
    try {
        result = future.get();
    } catch (const std::future_error&) {
        // The answer went with a queue that was shut down before it ran.
        return gone;
    }
    // The task that answered may still hold the bridge. Letting it finish first keeps the last reference with
    // the caller, so the bridge never ends on its own control queue, after what it uses is gone.
    controlQueue_.sync([] {});
    return result;
}

void WirelessSpeakerBridge::applyControl(const std::string& deviceID, bool active, bool muteHost, uint8_t) {
    // The lease is renewed at once; the request itself is applied on the control queue, so that the
    // packet path never waits for the sound server. What comes while one is applied leaves only the newest.
    noteClientActivity();
    submitControl({deviceID, active, muteHost, false, {}});
}

void WirelessSpeakerBridge::handleClientDisconnected(const std::string& deviceID) {
    // Called on the packet path too: the stop takes the packets' way, and a start of the phone that is
    // not yet applied goes with it.
    ControlRequest gone{{}, false, false, true, {}};
    if (!deviceID.empty()) gone.goneDevices.insert(deviceID);
    submitControl(std::move(gone));
}

void WirelessSpeakerBridge::submitControl(ControlRequest request) {
    const bool post = pendingControl_.withLock([&](PendingControl& p) {
        std::optional<ControlRequest>& pending = p.request;
        const bool someGone = request.clientGone && !request.goneDevices.empty();
        if (someGone && pending && pending->clientGone) {
            // Two phones gone one after the other: the stream of either stops (none left: any stream).
            if (!pending->goneDevices.empty()) pending->goneDevices.merge(request.goneDevices);
        } else if (someGone && pending && pending->deviceID != *request.goneDevices.begin()) {
            // Another phone's request that came just before a phone's going away is newer than the
            // stream that phone had: it stays, and decides alone.
        } else {
            pending = std::move(request);
        }
        if (p.scheduled) return false;
        p.scheduled = true;
        return true;
    });
    if (!post) return;
    controlQueue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->applyPendingControls();
    });
}

void WirelessSpeakerBridge::applyPendingControls() {
    for (;;) {
        const auto next = pendingControl_.withLock([](PendingControl& p) {
            const auto request = p.request;
            p.request.reset();
            if (!request) p.scheduled = false;
            return request;
        });
        if (!next) return;
        applyRequest(*next);
    }
}

void WirelessSpeakerBridge::applyRequest(const ControlRequest& request) {
    const auto [running, requested] = control_.withLock([](const ControlState& s) {
        return std::make_pair(s.active, s.requestedMuteHost);
    });
    if (request.clientGone) {
        // Another phone has taken the speaker since: its stream is not theirs to stop.
        if (!request.goneDevices.empty() && !streamDevice_.empty() && !request.goneDevices.count(streamDevice_))
            return;
        // Also while not yet running: a fallback start on its way may have opened its capture before
        // it completes, and it finds itself superseded.
        if (running) log_.info("Client disconnected — auto-stopping Wireless Speaker");
        stopStreaming(StopReason::clientDisconnected, running);
        return;
    }
    if (request.active) streamDevice_ = request.deviceID;
    if (request.active && running) {
        if (requested == request.muteHost) return;
        updateHostMute(request.muteHost);
        publishState();
        return;
    }
    if (request.active) {
        const StartOutcome outcome = startCapture(request.muteHost);
        publishState();
        if (outcome.done) return;
        // The fallback goes on by itself; every state change it makes happens on the control queue.
        startScreenCaptureFallback(outcome.generation, [weak = weak_from_this()](StatusSnapshot) {
            if (auto bridge = weak.lock()) bridge->publishState();
        });
        return;
    }
    if (running) stop(StopReason::userRequested);
}

WirelessSpeakerService::StatusSnapshot WirelessSpeakerBridge::updateHostMute(bool muteHost) {
    const double at = now();
    const bool active = control_.withLock([&](ControlState& s) {
        s.requestedMuteHost = muteHost;
        s.lastClientActivityAt = at;
        return s.active;
    });
    if (!active) return statusSnapshot();
    if (deps_.capture && deps_.capture->available() && tap_) {
        if (tap_->retargetMute(muteHost)) {
            control_.withLock([&](ControlState& s) { s.effectiveMuteHost = muteHost; });
            return statusSnapshot();
        }
        const uint64_t generation = control_.withLock([](ControlState& s) { return ++s.streamGeneration; });
        teardownProcessTap();
        resetRing();
        if (startProcessTap(muteHost)) {
            control_.withLock([&](ControlState& s) {
                if (s.streamGeneration != generation) return;
                s.active = true;
                s.effectiveMuteHost = muteHost;
                s.backend = CaptureBackend::coreAudioProcessTap;
                s.lastError.reset();
            });
        } else {
            control_.withLock([](ControlState& s) {
                s.active = false;
                s.effectiveMuteHost = false;
                s.backend = CaptureBackend::none;
                s.lastError = "Failed to update host mute state";
            });
            cancelWatchdog();
        }
        return statusSnapshot();
    }
    // The fallback cannot mute the host.
    control_.withLock([](ControlState& s) { s.effectiveMuteHost = false; });
    return statusSnapshot();
}

void WirelessSpeakerBridge::stop(StopReason reason) {
    // A phone's request that came before the stop is older than it: it is not applied afterwards.
    if (!controlQueue_.isCurrent()) pendingControl_.withLock([](PendingControl& p) { p.request.reset(); });
    onControl([&] { stopStreaming(reason, false); });
    publishState();
}

void WirelessSpeakerBridge::stopStreaming(StopReason reason, bool publish) {
    cancelWatchdog();
    capture_->ring.stopCapture();
    teardownProcessTap();
    stopScreenCapture();
    const bool wasActive = control_.withLock([&](ControlState& s) {
        const bool was = s.active;
        ++s.streamGeneration;
        s.active = false;
        s.effectiveMuteHost = false;
        s.isSilenceGated = false;
        s.backend = CaptureBackend::none;
        if (!keepsLastError(reason)) s.lastError.reset();
        return was;
    });
    capture_->drainQueue.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->resetDrainState();
    });
    if (wasActive) log_.info(std::string("Wireless Speaker stopped (reason=") + stopReasonWord(reason) + ")");
    if (publish) publishState();
}

// The tap.

bool WirelessSpeakerBridge::startProcessTap(bool muteHost) {
    teardownProcessTap();
    SystemAudioCapture::TapParameters parameters;
    parameters.tapName = "Corvane Wireless Speaker Tap";
    parameters.muteHost = muteHost;
    parameters.deviceName = "Corvane Wireless Speaker";
    parameters.uidPrefix = "com.corvane.wirelessspeaker.agg.";
    parameters.bufferFrames = 256;
    std::shared_ptr<CaptureSide> side = capture_;
    auto formatChanged = [this, weak = weak_from_this()] {
        if (weak.expired()) return;
        controlQueue_.async([weak] {
            if (auto self = weak.lock()) self->refreshTapFormat();
        });
    };
    SystemAudioCapture::StartResult started = deps_.capture->start(
        parameters, [side](std::span<const AudioBufferView> buffers) { side->captured(buffers); }, formatChanged);
    if (!started.tap) {
        log_.error("AudioHardwareCreateProcessTap failed: " + started.error);
        return false;
    }
    tap_ = std::move(started.tap);
    const std::optional<AudioStreamDescription> format = tap_->sourceFormat();
    capture_->ring.beginCapture(makeSourceFormat(format.value_or(AudioStreamDescription{}), 48000));
    if (!outputListener_) {
        outputListener_ = deps_.capture->addOutputListener([this, weak = weak_from_this()](auto event) {
            if (weak.expired()) return;
            controlQueue_.async([weak, event] {
                if (auto self = weak.lock()) self->handleOutputEvent(event);
            });
        });
    }
    return true;
}

void WirelessSpeakerBridge::teardownProcessTap() {
    // The listener is kept for the bridge's life: it only matters while a tap runs.
    tap_.reset();
}

void WirelessSpeakerBridge::resetRing() {
    capture_->ring.reset();
    capture_->drainQueue.sync([this] { resetDrainState(); });
}

void WirelessSpeakerBridge::handleOutputEvent(SystemAudioCapture::OutputEvent event) {
    if (event != SystemAudioCapture::OutputEvent::defaultChanged) return;
    const auto [active, backend, mute] = control_.withLock([](const ControlState& s) {
        return std::make_tuple(s.active, s.backend, s.requestedMuteHost);
    });
    if (!active || backend != CaptureBackend::coreAudioProcessTap) return;
    log_.info("Default output device changed while streaming — refreshing Process Tap");
    teardownProcessTap();
    resetRing();
    if (!startProcessTap(mute)) {
        stopStreaming(StopReason::streamError, true);
        return;
    }
    control_.withLock([&](ControlState& s) { s.effectiveMuteHost = mute; });
}

void WirelessSpeakerBridge::refreshTapFormat() {
    if (!tap_) return;
    const std::optional<AudioStreamDescription> format = tap_->sourceFormat();
    if (!format || !(format->sampleRate > 0)) return;
    capture_->ring.setFormat(makeSourceFormat(*format, 48000));
}

// The watchdog.

void WirelessSpeakerBridge::startWatchdog() {
    cancelWatchdog();
    const uint64_t generation = ++watchdogGeneration_;
    watchdog_ = controlQueue_.asyncAfter(watchdogInterval, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->watchdogGeneration_ != generation) return;
        self->watchdogTick();
    });
}

void WirelessSpeakerBridge::cancelWatchdog() {
    ++watchdogGeneration_;
    watchdog_.cancel();
    watchdog_ = {};
}

void WirelessSpeakerBridge::watchdogTick() {
    const double at = now();
    const ControlState s = control_.withLock([](const ControlState& state) {
        ControlState copy;
        copy.active = state.active;
        copy.backend = state.backend;
        copy.streamStartedAt = state.streamStartedAt;
        copy.lastAudibleAt = state.lastAudibleAt;
        copy.lastClientActivityAt = state.lastClientActivityAt;
        copy.clientLeaseTimeoutSeconds = state.clientLeaseTimeoutSeconds;
        copy.idleSilenceTimeoutSeconds = state.idleSilenceTimeoutSeconds;
        copy.isSilenceGated = state.isSilenceGated;
        copy.permissionRequired = state.permissionRequired;
        return copy;
    });
    if (!s.active) {
        cancelWatchdog();
        return;
    }
    if (s.clientLeaseTimeoutSeconds > 0 && at - s.lastClientActivityAt >= s.clientLeaseTimeoutSeconds) {
        log_.error("Wireless Speaker client lease expired (" + std::to_string(long(s.clientLeaseTimeoutSeconds)) +
                   "s) — auto-stopping");
        stopStreaming(StopReason::clientLeaseExpired, true);
        return;
    }
    if (s.idleSilenceTimeoutSeconds > 0 && s.isSilenceGated && at - s.lastAudibleAt >= s.idleSilenceTimeoutSeconds) {
        log_.info("Wireless Speaker idle silence timeout (" + std::to_string(long(s.idleSilenceTimeoutSeconds)) +
                  "s) — auto-stopping");
        stopStreaming(StopReason::idleSilenceTimeout, true);
        return;
    }
    if (s.backend == CaptureBackend::coreAudioProcessTap && !s.permissionRequired) probePermission();
    startWatchdog();
}

void WirelessSpeakerBridge::probePermission() {
    // A capture that records silence whatever the permission cannot tell a missing one from a quiet one.
    if (!deps_.capture || !deps_.capture->silenceMeansMissingPermission()) return;
    const double startedAt = control_.withLock([](const ControlState& s) { return s.streamStartedAt; });
    if (now() - startedAt < permissionProbeDelay) return;
    if (capture_->ring.counters().nonZeroSeen) return;
    if (!deps_.audioPower || !deps_.audioPower->isOutputRunningSomewhere()) return;
    markPermissionRequired(permissionText);
}

void WirelessSpeakerBridge::markPermissionRequired(const std::string& text) {
    const bool changed = control_.withLock([&](ControlState& s) {
        if (s.permissionRequired) return false;
        s.permissionRequired = true;
        s.lastError = text;
        return true;
    });
    if (!changed) return;
    sendPermissionFrames();
    publishState();
}

WirelessSpeakerService::StatusSnapshot WirelessSpeakerBridge::statusSnapshotCheckingPermission() {
    onControl([&] {
        const auto [active, backend, permission] = control_.withLock([](const ControlState& s) {
            return std::make_tuple(s.active, s.backend, s.permissionRequired);
        });
        if (active && backend == CaptureBackend::coreAudioProcessTap && !permission) probePermission();
    });
    return statusSnapshot();
}

// The fallback.

void WirelessSpeakerBridge::startScreenCaptureFallback(uint64_t generation,
                                                       std::function<void(StatusSnapshot)> done) {
    if (!deps_.fallback) {
        control_.withLock([&](ControlState& s) {
            if (s.streamGeneration != generation) return;
            s.active = false;
            s.backend = CaptureBackend::none;
            if (!s.lastError) s.lastError = "No system audio capture available";
        });
        done(statusSnapshot());
        return;
    }
    std::shared_ptr<CaptureSide> side = capture_;
    auto onBuffers = [side](const std::optional<AudioStreamDescription>& format,
                            std::span<const AudioBufferView> buffers) {
        if (format) side->ring.setFormat(makeSourceFormat(*format, 48000));
        side->captured(buffers);
    };
    std::weak_ptr<WirelessSpeakerBridge> weak = weak_from_this();
    auto onError = [weak, generation](SystemAudioFallbackCapture::Failure failure) {
        if (auto self = weak.lock())
            self->controlQueue_.async([weak, generation, failure] {
                if (auto bridge = weak.lock()) bridge->handleStreamError(generation, failure);
            });
    };
    auto finish = std::make_shared<std::function<void(StatusSnapshot)>>(std::move(done));
    deps_.fallback->prepare(
        onBuffers, onError,
        [weak, generation, finish](std::unique_ptr<SystemAudioFallbackCapture::Stream> stream,
                                   std::optional<SystemAudioFallbackCapture::Failure> failure) {
            auto self = weak.lock();
            if (!self) return;
            auto held = std::make_shared<std::unique_ptr<SystemAudioFallbackCapture::Stream>>(std::move(stream));
            self->controlQueue_.async([weak, generation, finish, held, failure] {
                auto bridge = weak.lock();
                if (!bridge) return;
                if (failure || !*held) {
                    bridge->failScreenCaptureStart(
                        generation, failure.value_or(SystemAudioFallbackCapture::Failure{"capture failed", false}));
                    (*finish)(bridge->statusSnapshot());
                    return;
                }
                const bool current = bridge->streamGeneration() == generation;
                if (!current) {
                    // Superseded while it was prepared: the stream goes with its holder.
                    held->reset();
                    (*finish)(bridge->statusSnapshot());
                    return;
                }
                bridge->capture_->ring.beginCapture(fallbackFormat());
                bridge->fallbackStream_ = std::move(*held);
                bridge->fallbackStream_->start([weak, generation, finish](auto startFailure) {
                    auto later = weak.lock();
                    if (!later) return;
                    later->controlQueue_.async([weak, generation, finish, startFailure] {
                        auto b = weak.lock();
                        if (!b) return;
                        if (startFailure) {
                            b->failScreenCaptureStart(generation, *startFailure);
                        } else {
                            const bool completed = b->control_.withLock([&](ControlState& s) {
                                if (s.streamGeneration != generation) return false;
                                s.active = true;
                                s.effectiveMuteHost = false;
                                s.backend = CaptureBackend::screenCaptureKit;
                                s.permissionRequired = false;
                                s.lastError.reset();
                                return true;
                            });
                            if (completed) {
                                b->startWatchdog();
                                b->log_.info("Wireless Speaker started via ScreenCaptureKit audio fallback");
                            }
                        }
                        (*finish)(b->statusSnapshot());
                    });
                });
            });
        });
}

void WirelessSpeakerBridge::failScreenCaptureStart(uint64_t generation,
                                                   const SystemAudioFallbackCapture::Failure& failure) {
    const bool current = control_.withLock([&](const ControlState& s) { return s.streamGeneration == generation; });
    if (!current) return;
    stopScreenCapture();
    control_.withLock([&](ControlState& s) {
        s.active = false;
        s.effectiveMuteHost = false;
        s.backend = CaptureBackend::none;
        s.permissionRequired = failure.permissionDenied;
        s.lastError = failure.text;
    });
    if (failure.permissionDenied) sendPermissionFrames();
}

void WirelessSpeakerBridge::handleStreamError(uint64_t generation, const SystemAudioFallbackCapture::Failure& failure) {
    const bool current = control_.withLock([&](ControlState& s) {
        if (s.streamGeneration != generation) return false;
        s.lastError = failure.text;
        return true;
    });
    if (current) stopStreaming(StopReason::streamError, true);
}

void WirelessSpeakerBridge::stopScreenCapture() {
    fallbackStream_.reset();
}

// The drain.

void WirelessSpeakerBridge::drainRing() {
    DrainOwner owner(*this);
    for (;;) {
        double rate = 48000;
        const size_t n = capture_->ring.read(drainScratch_.data(), drainPassFrames, rate);
        if (n == 0) return;
        chunker_->append(drainScratch_.data(), n, rate);
        chunker_->emitChunks(owner);
    }
}

void WirelessSpeakerBridge::resetDrainState() {
    chunker_->reset();
}

void WirelessSpeakerBridge::sendPermissionFrames() {
    auto frame = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            DrainOwner owner(*self);
            self->chunker_->sendPermissionFrame(owner);
        }
    };
    capture_->drainQueue.async(frame);
    capture_->drainQueue.asyncAfter(permissionFrameGap, frame);
}

}  // namespace tavlin
