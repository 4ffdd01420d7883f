#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "TavlinMac/services/ambient_audio_aura_service.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "TavlinMac/services/wireless_camera_service.h"
#include "TavlinMac/services/wireless_mic_service.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/serial_queue.h"
#include "platform/system_audio_capture.h"

namespace tavlin {

// The bass and mid levels of what this computer plays, sent to phones about fifteen times a second while
// the aura is on, a phone is connected, the default output plays and neither the phone's microphone nor its
// camera is in use here. The levels come from a private tap of the output, analysed on the capture's
// thread; when the tap hears nothing for 1.6 s after its start (or cannot start) a synthetic pattern
// stands in; a default-output change (or the host's muting) moves a live tap to where the sound now plays. Re-evaluations, ticks and output
// events run on the work queue, whose timers follow the clock.
class AmbientAudioAura final : public AmbientAudioAuraService,
                               public std::enable_shared_from_this<AmbientAudioAura> {
  public:
    enum class TapMode : uint8_t { stopped, realTap, syntheticFallback };

    struct Dependencies {
        std::shared_ptr<SystemAudioCapture> capture;
        std::shared_ptr<SystemAudioPowerService> audioPower;
        std::shared_ptr<WirelessMicService> mic;
        std::shared_ptr<WirelessCameraService> camera;
        std::shared_ptr<Clock> clock = Clock::system();
    };

    static std::shared_ptr<AmbientAudioAura> make(Dependencies dependencies);
    ~AmbientAudioAura() override;

    void setHasConnectedClients(bool connected) override;
    void setOnAuraUpdate(AuraUpdate callback) override;
    void stop() override;
    void setEnabled(bool enabled) override;

    // For tests: the mode, and a wait until the work queue is idle.
    TapMode mode() const;
    void settle();

  private:
    struct State {
        bool enabled = false;
        bool hasConnectedClients = false;
        bool isOutputRunning = false;
        TapMode mode = TapMode::stopped;
        double bassEnv = 0;
        double midEnv = 0;
        double lpStateL = 0;
        double lpStateR = 0;
        double nonZeroSeenAt = 0;
        double tapStartedAt = 0;
        double synthPhase = 0;
        AuraUpdate onAuraUpdate;
    };
    struct Update {
        bool active;
        uint8_t bass;
        uint8_t mid;
    };

    explicit AmbientAudioAura(Dependencies dependencies);
    void post(void (AmbientAudioAura::*task)());

    // On the work queue.
    void reevaluate();
    void startAura();
    // Starts the private tap of the current default output; false when there is none.
    bool startTap();
    // A new default output: a live real tap moves to it.
    void retap();
    void stopAura(bool offUpdate);
    void emitTick();
    void scheduleTick(std::chrono::steady_clock::duration delay);
    bool busy();
    bool outputRunning();
    // Under the lock.
    static std::optional<Update> computeLevels(State& state, double now);
    // On the capture's thread.
    static void analyzeBuffer(Guarded<State>& state, const Clock& clock, std::span<const AudioBufferView> buffers);

    Dependencies deps_;
    std::shared_ptr<Clock> clock_;
    // Shared with the tap's callback, which never holds the service itself.
    std::shared_ptr<Guarded<State>> state_;
    SerialQueue workQueue_;

    // Work queue only.
    std::optional<uint64_t> outputListener_;
    std::unique_ptr<SystemAudioTap> tap_;
    uint64_t timerGeneration_ = 0;
    SerialQueue::Cancellable timer_;
};

}  // namespace tavlin
