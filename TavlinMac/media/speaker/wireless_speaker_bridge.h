#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/media/speaker/speaker_capture_ring.h"
#include "TavlinMac/media/speaker/speaker_chunker.h"
#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/logger.h"
#include "base/serial_queue.h"
#include "platform/resampler.h"
#include "platform/system_audio_capture.h"

namespace tavlin {

// Streams this computer's sound to the one phone that asked for it, in 5 ms chunks of 48 kHz stereo PCM.
// The primary capture is a tap on the default output (which can mute the host while the phone plays);
// when it cannot start, the fallback capture is tried. Starts, mute changes, stops, the 500 ms watchdog
// (client lease, idle silence, permission probe) and the capture's events run on the control queue;
// the ring is emptied and chunked on the drain queue, which a coalescing signal from the capture side wakes.
// A phone's control request, and the stop its going away asks for, return at once and are applied on the
// control queue, the newest one winning; a phone's going away stops only its own stream and request.
class WirelessSpeakerBridge final : public SpeakerBridge,
                                    public std::enable_shared_from_this<WirelessSpeakerBridge> {
  public:
    struct Dependencies {
        std::shared_ptr<SystemAudioCapture> capture;
        std::shared_ptr<SystemAudioFallbackCapture> fallback;
        // Whether the default output plays, for the permission probe.
        std::shared_ptr<SystemAudioPowerService> audioPower;
        ResamplerFactory makeResampler;
        std::shared_ptr<Clock> clock = Clock::system();
    };

    // What a capture that reports only silence while the output plays tells the phone; no permission
    // to grant exists here, so it says what was seen.
    static constexpr const char* permissionText =
        "System audio capture records only silence while sound plays on this computer";

    static std::shared_ptr<WirelessSpeakerBridge> make(Dependencies dependencies);
    ~WirelessSpeakerBridge() override;

    void setOnAudioFrame(AudioFrame callback) override;
    bool isActive() override;
    void noteClientActivity() override;
    void applyControl(const std::string& deviceID, bool active, bool muteHost, uint8_t flags) override;
    void handleClientDisconnected(const std::string& deviceID) override;
    void stop(StopReason reason) override;
    StatusSnapshot statusSnapshot() override;
    StatusSnapshot statusSnapshotCheckingPermission() override;
    StatusSnapshot startAsync(bool muteHost, const std::string& deviceID) override;
    void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) override;

    // For tests: the stream generation, the ring's counters, and a wait until both queues are idle.
    uint64_t streamGeneration();
    SpeakerCaptureRing::Counters ringCounters() const;
    void settle();

  private:
    struct ControlState {
        bool active = false;
        bool requestedMuteHost = false;
        bool effectiveMuteHost = false;
        CaptureBackend backend = CaptureBackend::none;
        bool permissionRequired = false;
        bool isSilenceGated = false;
        std::optional<std::string> lastError;
        uint64_t streamGeneration = 0;
        double streamStartedAt = 0;
        double lastAudibleAt = 0;
        double lastClientActivityAt = 0;
        double clientLeaseTimeoutSeconds = 30.0;
        double idleSilenceTimeoutSeconds = 600.0;
        AudioFrame onAudioFrame;
        std::function<void(const StatusSnapshot&)> onStateChange;
    };
    // What the capture threads touch: the ring and the drain's wake-up. Shared with the capture callbacks
    // so that they never hold the bridge itself.
    struct CaptureSide;
    class DrainOwner;

    // A phone's control request, or the stop that phones going away ask for.
    struct ControlRequest {
        std::string deviceID;
        bool active = false;
        bool muteHost = false;
        bool clientGone = false;
        // The phones gone, whose stream is stopped; none: no phone is left, and any stream stops.
        std::set<std::string> goneDevices;
    };
    struct StartOutcome {
        bool done = false;
        StatusSnapshot snapshot;
        uint64_t generation = 0;
    };

    explicit WirelessSpeakerBridge(Dependencies dependencies);
    void init();

    static StatusSnapshot snapshotOf(const ControlState& state);
    double now() const { return clock_->monotonic(); }
    void publishState();
    void onControl(const std::function<void()>& task);

    // Hands the request to the control queue, replacing one not yet applied; returns at once.
    void submitControl(ControlRequest request);
    // On the control queue.
    void applyPendingControls();
    void applyRequest(const ControlRequest& request);
    StartOutcome startCapture(bool muteHost);
    StatusSnapshot updateHostMute(bool muteHost);
    void stopStreaming(StopReason reason, bool publish);
    bool startProcessTap(bool muteHost);
    void teardownProcessTap();
    void resetRing();
    void startWatchdog();
    void cancelWatchdog();
    void watchdogTick();
    void probePermission();
    void markPermissionRequired(const std::string& text);
    void handleOutputEvent(SystemAudioCapture::OutputEvent event);
    void refreshTapFormat();
    void stopScreenCapture();

    // The fallback; `done` gets the final snapshot on the control queue.
    void startScreenCaptureFallback(uint64_t generation, std::function<void(StatusSnapshot)> done);
    void failScreenCaptureStart(uint64_t generation, const SystemAudioFallbackCapture::Failure& failure);
    void handleStreamError(uint64_t generation, const SystemAudioFallbackCapture::Failure& failure);

    // On the drain queue.
    void drainRing();
    void resetDrainState();
    void sendPermissionFrames();

    // The newest request not yet applied, and whether a pass is posted.
    struct PendingControl {
        std::optional<ControlRequest> request;
        bool scheduled = false;
    };

    Dependencies deps_;
    std::shared_ptr<Clock> clock_;
    Logger log_{"com.corvane.pro", "WirelessSpeaker"};
    Guarded<ControlState> control_;
    Guarded<PendingControl> pendingControl_;
    SerialQueue controlQueue_;
    std::shared_ptr<CaptureSide> capture_;

    // Control queue only.
    // The phone of the newest start or control request applied, empty when not known: only its going away
    // stops the stream.
    std::string streamDevice_;
    std::unique_ptr<SystemAudioTap> tap_;
    std::optional<uint64_t> outputListener_;
    std::unique_ptr<SystemAudioFallbackCapture::Stream> fallbackStream_;
    SerialQueue::Cancellable watchdog_;
    uint64_t watchdogGeneration_ = 0;

    // Drain queue only.
    std::unique_ptr<SpeakerChunker> chunker_;
    std::vector<float> drainScratch_;
};

}  // namespace tavlin
