#pragma once

// Recording fakes of the services the network server calls. They share one call log, so a test can
// check the order of calls across services ("injection.releaseAll", "cursor.enabled 0", ...). Answers
// are scripted with the set...() functions; the stored callbacks can be fired with emit...().

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/transport/server/network_server.h"
#include "base/guarded.h"
#include "tests/support/fake_call_log.h"
#include "tests/support/fake_clipboard_service.h"
#include "tests/support/fake_screen_capture_service.h"
#include "tests/support/fake_service_advertiser.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

// The one callback a fake service stores; a test can look at it and fire it on its own thread.
template <class Callback>
class FakeCallbackSlot {
  public:
    void set(Callback callback) {
        callback_.withLock([&](Callback& c) { c = std::move(callback); });
    }
    bool isSet() const { return static_cast<bool>(callback_.snapshot()); }
    // False when no callback is stored.
    template <class... Args>
    bool emit(Args&&... args) const {
        Callback callback = callback_.snapshot();
        if (!callback) return false;
        callback(std::forward<Args>(args)...);
        return true;
    }

  private:
    Guarded<Callback> callback_;
};

// Base of the fakes: the shared log.
class FakeService {
  public:
    explicit FakeService(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}

  protected:
    void record(std::string line) const { log_->record(std::move(line)); }

  private:
    std::shared_ptr<FakeCallLog> log_;
};

// "injection.packet <kind>", "injection.mediaScrub <phase> <dx> <precision>",
// "injection.releaseAll", "injection.mediaScene <bundleID> bypass=<0|1>", "injection.siriProbe". The
// senders of packets and the phones whose texts were stopped are kept apart, out of the shared log.
class FakeInjectionEngine final : public InjectionEngineInterface, FakeService {
  public:
    using FakeService::FakeService;

    void handlePacket(const CVPacket& packet) override;
    void handlePacket(const CVPacket& packet, const std::string& senderID) override;
    void stopTextsOf(const std::string& deviceID) override;
    void mediaScrub(CVMediaScrubPhase phase, MediaScrubCompletion completion, double deltaX,
                    double precision) override;
    SessionSecurityState sessionSecurityState() override;
    void releaseAll() override;
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) override;
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override;

    void setSessionSecurityState(SessionSecurityState state);
    void setMediaSceneStatus(MediaSceneStatus status);
    void setSiriVisible(bool visible);
    std::vector<CVPacket> packets() const;
    // The sender of each packet, in the order of packets(); empty for a packet given without one.
    std::vector<std::string> packetSenders() const;
    std::vector<std::string> textStops() const;
    // The completion of the last media scrub, if one was given.
    MediaScrubCompletion lastScrubCompletion() const;

  private:
    struct State {
        SessionSecurityState security;
        MediaSceneStatus media;
        bool siriVisible = false;
        std::vector<CVPacket> packets;
        std::vector<std::string> packetSenders;
        std::vector<std::string> textStops;
        MediaScrubCompletion lastScrubCompletion;
    };
    Guarded<State> state_;
};

// "front.current", "front.refreshingTitle".
class FakeFrontAppMonitor final : public FrontAppMonitor, FakeService {
  public:
    using FakeService::FakeService;
    FrontAppSnapshot currentSnapshot() override;
    FrontAppSnapshot snapshotRefreshingTitle() override;
    void setSnapshot(FrontAppSnapshot snapshot);

  private:
    Guarded<FrontAppSnapshot> snapshot_;
};

// "cursor.enabled <0|1>", "cursor.callback set|cleared".
class FakeCursorTerrainObserver final : public CursorTerrainObserver, FakeService {
  public:
    using FakeService::FakeService;
    void setEnabled(bool enabled) override;
    void setOnTerrainChange(TerrainChange callback) override;
    bool isEnabled() const;

    FakeCallbackSlot<TerrainChange> callback;

  private:
    Guarded<bool> enabled_;
};

// "mic.ingest <streamID> <seq> <rate> <bytes>", "mic.endSiriMicIfIdle".
class FakeWirelessMicService final : public WirelessMicService, FakeService {
  public:
    using FakeService::FakeService;
    void ingestPCM(uint16_t streamID, uint32_t seq, uint32_t sampleRate,
                   std::span<const uint8_t> pcm) override;
    bool isDemandingAudio() override;
    StatusSnapshot statusSnapshot() override;
    void endSiriMicIfIdle() override;
    void setStatus(StatusSnapshot status);

  private:
    Guarded<StatusSnapshot> status_;
};

// "camera.refresh".
class FakeWirelessCameraService final : public WirelessCameraService, FakeService {
  public:
    using FakeService::FakeService;
    bool isDemandingVideo() override;
    bool isStreamingVideo() override;
    StatusSnapshot refreshStatusSnapshot() override;
    void setStatus(StatusSnapshot status);

  private:
    Guarded<StatusSnapshot> status_;
};

// "speaker.callback set|cleared", "speaker.noteClientActivity", "speaker.applyControl <active> <mute>
// <flags>", "speaker.clientDisconnected", "speaker.stop userRequested|clientDisconnected".
class FakeWirelessSpeakerService final : public WirelessSpeakerService, FakeService {
  public:
    using FakeService::FakeService;
    void setOnAudioFrame(AudioFrame callback) override;
    bool isActive() override;
    void noteClientActivity() override;
    void applyControl(const std::string& deviceID, bool active, bool muteHost, uint8_t flags) override;
    void handleClientDisconnected(const std::string& deviceID) override;
    void stop(StopReason reason) override;
    void setActive(bool active);

    FakeCallbackSlot<AudioFrame> callback;

  private:
    Guarded<bool> active_;
};

// "aura.clients <0|1>", "aura.callback set|cleared", "aura.stop".
class FakeAmbientAudioAuraService final : public AmbientAudioAuraService, FakeService {
  public:
    using FakeService::FakeService;
    void setHasConnectedClients(bool connected) override;
    void setOnAuraUpdate(AuraUpdate callback) override;
    void stop() override;

    FakeCallbackSlot<AuraUpdate> callback;
};

// "eyedropper.callback set|cleared", "eyedropper.stop notify=<0|1>".
class FakeEyedropperService final : public EyedropperService, FakeService {
  public:
    using FakeService::FakeService;
    void setOnColorUpdate(ColorUpdate callback) override;
    void stop(bool notify) override;

    FakeCallbackSlot<ColorUpdate> callback;
};

// "presenter.callback set|cleared", "presenter.enabled <0|1>", "presenter.frontApp <bundleID>".
class FakeStagePresenterService final : public StagePresenterService, FakeService {
  public:
    using FakeService::FakeService;
    void setOnStateChange(StateChange callback) override;
    void setEnabled(bool enabled) override;
    void frontApplicationChanged(const FrontAppSnapshot& app) override;

    FakeCallbackSlot<StateChange> callback;
};

// "selection.update <show> <displayID|none> <nx> <ny> <nw> <nh>", "selection.hide",
// "selection.apply <displayID|none> <x> <y> <w> <h>|none <kind>,<kind>… front=<0|1>". The frame is
// visible from an apply (or setVisible) until a hide.
class FakeSelectionFrameOverlay final : public SelectionFrameOverlay, FakeService {
  public:
    using FakeService::FakeService;
    void update(bool show, std::optional<uint32_t> displayID, double nx, double ny, double nw,
                double nh) override;
    void hide() override;
    bool isWindowVisible() override { return visible_.snapshot(); }
    void apply(std::optional<uint32_t> displayID, std::optional<NormalizedRect> rect,
                            std::vector<LiveOverlayAnnotation> annotations, bool reassertFront) override;
    void setVisible(bool visible) { visible_.withLock([&](bool& v) { v = visible; }); }

  private:
    Guarded<bool> visible_{false};
};

// "spotlight.update <mode> <x> <y>", "spotlight.hide".
class FakePresenterSpotlightOverlay final : public PresenterSpotlightOverlay, FakeService {
  public:
    using FakeService::FakeService;
    void update(CVPresenterPointerMode mode, float x, float y) override;
    void hide() override;
};

// "shield.show mute=<0|1>", "shield.hide".
class FakePrivacyShieldOverlay final : public PrivacyShieldOverlay, FakeService {
  public:
    using FakeService::FakeService;
    void show(bool muteAudio) override;
    void hide() override;
};

// "audio.setVolume <level|none> <mute|none> <unmuteOnLevel>", "audio.adjustVolume <delta>",
// "audio.setMute <device> <0|1>", "audio.mediaKey <key> <count>".
class FakeSystemAudioPowerService final : public SystemAudioPowerService, FakeService {
  public:
    using FakeService::FakeService;
    std::string computerName() override;
    SystemVolumeResult setVolume(std::optional<double> level, std::optional<bool> mute,
                                 bool unmuteOnLevel) override;
    SystemVolumeResult adjustVolume(double delta) override;
    SystemVolumeState volumeState() override;
    std::optional<AudioDeviceID> defaultOutputDevice() override;
    bool setMute(AudioDeviceID device, bool muted) override;
    bool postMediaKey(int key, int count) override;

    void setComputerName(std::string name);
    void setVolumeState(SystemVolumeState state);
    void setDefaultOutputDevice(std::optional<AudioDeviceID> device);
    void setMuteAccepted(bool accepted);

  private:
    struct State {
        std::string computerName = "Test Mac";
        SystemVolumeState volume{50, 0.5, false};
        std::optional<AudioDeviceID> device = 1;
        bool muteAccepted = true;
    };
    Guarded<State> state_;
};

// "brightness.adjust <steps> <target|none>", "brightness.restoreGamma". currentBrightness records
// nothing and answers 0.75 on an external display.
class FakeDisplayBrightnessService final : public DisplayBrightnessService, FakeService {
  public:
    using FakeService::FakeService;
    Adjustment adjust(int steps, std::optional<double> target) override;
    Adjustment currentBrightness() override { return {0.75, false, std::nullopt}; }
    void restoreDisplayGamma() override;
};

class FakeAppCatalogService final : public AppCatalogService {};
class FakeMacMediaService final : public MacMediaService {};
class FakeMacFileService final : public MacFileService {
public:
    StreamRawFileResult openRawStream(const std::string&, int64_t) override { return {StreamRawFileResult::notFound{}}; }
};

// Every fake the server needs, a device store in a fresh directory and a recording advertiser.
// The main-thread tasks run on the caller's thread; the TXT key "ip" is 192.0.2.10 unless changed.
struct FakeNetworkServices {
    FakeNetworkServices();

    std::shared_ptr<FakeCallLog> log = std::make_shared<FakeCallLog>();
    std::unique_ptr<TempDir> stateDir = std::make_unique<TempDir>("tavlin-server");
    std::shared_ptr<DeviceStore> deviceStore;
    std::shared_ptr<FakeInjectionEngine> injectionEngine;
    std::shared_ptr<FakeFrontAppMonitor> frontAppMonitor;
    std::shared_ptr<FakeCursorTerrainObserver> cursorTerrainObserver;
    std::shared_ptr<FakeEyedropperService> eyedropperService;
    std::shared_ptr<FakeStagePresenterService> stagePresenterService;
    std::shared_ptr<FakeSelectionFrameOverlay> selectionFrameOverlay;
    std::shared_ptr<FakePrivacyShieldOverlay> privacyShieldOverlay;
    std::shared_ptr<FakePresenterSpotlightOverlay> presenterSpotlightOverlay;
    std::shared_ptr<FakeAmbientAudioAuraService> ambientAudioAuraService;
    std::shared_ptr<FakeWirelessSpeakerService> wirelessSpeakerService;
    std::shared_ptr<FakeWirelessMicService> wirelessMicService;
    std::shared_ptr<FakeWirelessCameraService> wirelessCameraService;
    std::shared_ptr<FakeDisplayBrightnessService> displayBrightnessService;
    std::shared_ptr<FakeSystemAudioPowerService> systemAudioPowerService;
    std::shared_ptr<FakeServiceAdvertiser> advertiser = std::make_shared<FakeServiceAdvertiser>();
    std::shared_ptr<Guarded<std::optional<std::string>>> primaryIPv4 =
        std::make_shared<Guarded<std::optional<std::string>>>(std::string("192.0.2.10"));
    std::shared_ptr<Guarded<bool>> accessibilityTrusted = std::make_shared<Guarded<bool>>(true);

    NetworkServer::Services services() const;
};

}  // namespace tavlin
