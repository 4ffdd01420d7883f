#pragma once

#include <memory>
#include <optional>

#include "TavlinMac/overlays/main_thread_mailbox.h"
#include "TavlinMac/overlays/shield_surface.h"
#include "TavlinMac/services/privacy_shield_overlay.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "base/clock.h"
#include "base/main_actor.h"
#include "platform/displays.h"
#include "platform/global_key_monitor.h"

namespace tavlin {

// The privacy shield: a veil over every screen, the output muted on request and brought back with a
// short ramp, dismissed by two key presses or clicks within a short time. Main thread only, except
// where the dependencies call in (they only post to the main thread).
class PrivacyShield final : public PrivacyShieldOverlay, public std::enable_shared_from_this<PrivacyShield> {
  public:
    // Two presses at most this far apart dismiss the shield.
    static constexpr double doublePressWindow = 0.65;
    // The restore ramp: its first level is this share of the saved volume, then so many steps this far apart.
    static constexpr double rampStartShare = 0.12;
    static constexpr int rampSteps = 12;
    static constexpr double rampStepSeconds = 0.05;
    // Saved volumes at or below this are not ramped; the output is only unmuted.
    static constexpr double rampFloor = 0.02;

    struct Dependencies {
        std::shared_ptr<SystemAudioPowerService> audio;
        std::shared_ptr<ShieldSurface> surface;
        std::shared_ptr<GlobalKeyMonitor> keys;     // none: only clicks count
        std::shared_ptr<Displays> displays;         // none: panels are not rebuilt on changes
        std::shared_ptr<MainActor> mainActor;
        std::shared_ptr<Clock> clock = Clock::system();
    };

    static std::shared_ptr<PrivacyShield> create(Dependencies dependencies);
    ~PrivacyShield() override;

    void show(bool muteAudio) override;
    void hide() override;
    // Any thread: one drain at most waits on the main thread, carrying the newest state asked for.
    void requestState(bool active, bool muteAudio) override;
    bool canCover() const override;
    // Main-thread tasks queued by requestState() and not yet run.
    size_t pendingWork() const { return requests_.pendingWork(); }

    bool isActive() const { return isActive_; }
    // Counts one dismissal press (a key or a click); main thread.
    void countPress();

  private:
    struct Request {
        bool active = false;
        bool muteAudio = false;
    };
    // The mailbox's extra: whether the shield is up, or is being brought up, on the main thread.
    using Requests = MainThreadMailbox<Request, bool>;

    struct Ramp {
        bool cancelled = false;
        std::shared_ptr<MainActor::Timer> timer;
    };

    explicit PrivacyShield(Dependencies dependencies);
    void start();
    void cancelRamp();
    void mute();
    void unmute();
    void rampStep(const std::shared_ptr<Ramp>& ramp, double saved, int step);
    void setRampVolume(double level);
    void installKeyMonitor();
    void removeKeyMonitor();
    void screensChanged();
    void drainRequest();
    void setActive(bool active);

    Dependencies d_;
    bool isActive_ = false;
    std::optional<double> savedVolumeScalar_;
    bool savedWasMuted_ = false;
    bool didMuteAudio_ = false;
    std::shared_ptr<Ramp> audioRampTask_;
    bool keyMonitorInstalled_ = false;
    double lastEscapeTapTime_ = 0;
    DisplayObserverID screenObserver_ = 0;
    Requests requests_;
};

}  // namespace tavlin
