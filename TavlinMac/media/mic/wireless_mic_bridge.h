#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "TavlinMac/media/mic/mic_feed_ring.h"
#include "TavlinMac/services/coordinator_services.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/serial_queue.h"
#include "platform/audio_devices.h"

namespace tavlin {

// The phone's microphone as a microphone of this computer. Audio packets from the phone fill the feed
// ring; while an application records from the driver's microphone device ("demand"), an output unit
// plays the ring into the driver's feed device, which loops it into the microphone. Standby makes the
// microphone the default input and follows demand; the Siri mode does so for a few seconds; the full
// stop returns to idle and gives the user's default input back.
//
// Mode changes, listener deliveries and timers run on `controlQueue`, in order; entry points that are
// called on it already run inline, so a nested call never waits for itself. The control state and the
// ring have one lock each, never held together, and nothing calls out while holding one.
class WirelessMicBridge final : public MicBridge, public std::enable_shared_from_this<WirelessMicBridge> {
  public:
    struct Dependencies {
        std::shared_ptr<AudioDevices> devices;
        std::shared_ptr<Clock> clock = Clock::system();
        // Where the installation record lives.
        std::filesystem::path stateDirectory;
        // The version of the driver the program carries; none when it carries none.
        std::optional<int64_t> carriedVersion;
        // Publishes the driver's two devices into the sound server (true when it did), and withdraws
        // them. Without them the program carries no driver it could install.
        std::function<bool()> publishDriver;
        std::function<void()> withdrawDriver;
        // Whether the devices the sound server shows are the ones this program published and feeds. A
        // run that ended without withdrawing them leaves devices that are found but fed by nobody;
        // until they are published afresh the driver counts as reloading. Absent: found means fed.
        std::function<bool()> driverPublished;
    };

    static constexpr std::chrono::milliseconds streamingWindow{500};
    static constexpr std::chrono::milliseconds demandStopDebounce{180};
    static constexpr std::chrono::seconds siriTimeout{8};
    // An installation checks at once and after each pause, giving up when the last pause ends; one that
    // waits for another looks again after each of its pauses; a removal checks like an installation.
    static constexpr std::chrono::milliseconds installPollInterval{200};
    static constexpr int installPolls = 60;
    static constexpr std::chrono::milliseconds installWaitInterval{250};
    static constexpr int installWaits = 60;
    static constexpr int removalPolls = 20;

    static std::shared_ptr<WirelessMicBridge> make(Dependencies dependencies);
    ~WirelessMicBridge() override;
    WirelessMicBridge(const WirelessMicBridge&) = delete;
    WirelessMicBridge& operator=(const WirelessMicBridge&) = delete;

    // WirelessMicService
    void ingestPCM(uint16_t streamID, uint32_t seq, uint32_t sampleRate, std::span<const uint8_t> pcm) override;
    bool isDemandingAudio() override;
    StatusSnapshot statusSnapshot() override;
    void endSiriMicIfIdle() override;

    // MicBridge
    void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) override;
    void setOnMicDemandChanged(std::function<void(bool)> callback) override;
    void stop(bool restoreInput) override;
    ServiceActionResult enableStandby() override;
    ServiceActionResult startSiriMic() override;
    // Publishes the carried driver and records its version, then waits for both devices; a second
    // request while one runs waits for it instead. `done` is called once, on the bridge's queues.
    void installEmbeddedDriver(ServiceActionDone done) override;
    // Stops the bridge, deletes the record and withdraws the devices.
    void uninstallDriver(ServiceActionDone done) override;

    // Waits until the work posted to the bridge's queues so far has run (delayed work not yet due
    // excepted).
    void drainQueues();
    // The ring's bookkeeping, as the tests and the status read it.
    MicFeedRing::State ringState() const { return ring_->state(); }
    bool hasOutputUnit();

  private:
    explicit WirelessMicBridge(Dependencies dependencies);
    void start();

    struct ControlState {
        bool standbyEnabled = false;
        bool isInstallingDriver = false;
        bool siriTemporaryActive = false;
        bool micDemanded = false;
        std::unique_ptr<AudioOutputUnit> audioUnit;
        std::optional<AudioDeviceID> previousDefaultInputID;
        bool didSwitchDefaultInput = false;
        std::optional<AudioDeviceID> listenedMicDeviceID;
        std::optional<uint64_t> runningListener;
        std::optional<SerialQueue::Cancellable> stopDebounceWork;
        std::optional<SerialQueue::Cancellable> siriTimeoutWork;
        std::function<void(const StatusSnapshot&)> onStateChange;
        std::function<void(bool)> onMicDemandChanged;
    };
    // What a control-queue body answers and whether the state changed.
    using ControlOutcome = std::pair<ServiceActionResult, bool>;

    ServiceActionResult runOnControlQueue(const std::function<ControlOutcome()>& body);
    void notifyStateChange();
    bool driverRecordPresent() const;
    // Both devices found, and fed by this program when it publishes them itself.
    bool driverLoaded();
    // Whether the host has published the devices it found (true where nothing tells).
    bool devicesPublished() const;
    ServiceActionResult missingDeviceResult(bool withSentence) const;

    // On the control queue.
    ControlOutcome enableStandbyBody();
    ControlOutcome startSiriMicBody();
    void switchDefaultInputOnce(const AudioDeviceID& mic);
    void siriTimeoutFired(bool startedOutsideStandby);
    void idleCheck();
    void fullStop(bool restoreInput);
    void installRunningListener(const AudioDeviceID& mic);
    void removeRunningListener();
    void setMicDemanded(bool demanded);
    void postDemandChange(bool demanded);
    void demandStopCheck();
    void handleDemandStopped();
    std::unique_ptr<AudioOutputUnit> ensureOutputUnit(bool needed);
    bool micIdle();

    // Installation, on the install queue. An answer not yet given when the bridge goes is given then.
    class PendingAnswer;
    void runInstall(std::shared_ptr<PendingAnswer> answer);
    void installPoll(int check, std::shared_ptr<PendingAnswer> answer);
    void finishInstall(ServiceActionResult result, const std::shared_ptr<PendingAnswer>& answer);
    void waitForOtherInstall(int sleeps, std::shared_ptr<PendingAnswer> answer);
    void runRemoval(std::shared_ptr<PendingAnswer> answer);
    void removalPoll(int check, std::shared_ptr<PendingAnswer> answer);
    bool driverCurrent();
    // Publishes the devices of an installed driver when this program does not feed them yet (the server
    // lacks them, or shows those of a run before); without an installed driver, takes such leftovers down.
    void republishIfMissing();
    template <class Fn>
    void onInstallQueue(std::chrono::milliseconds delay, Fn fn);

    Dependencies deps_;
    std::shared_ptr<MicFeedRing> ring_;
    Guarded<ControlState> ctrl_;
    uint64_t serverListener_ = 0;
    // Last, so that they stop before anything their work could reach goes.
    std::shared_ptr<SerialQueue> controlQueue_;
    std::shared_ptr<SerialQueue> installQueue_;
};

}  // namespace tavlin
