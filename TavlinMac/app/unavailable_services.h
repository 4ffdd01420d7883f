#pragma once

// Stand-ins for the services later parts of the program make. Each one says it is unavailable:
// empty status, refused actions, no events. None of them ever reports success.

#include <functional>
#include <memory>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/screen_capture.h"

namespace tavlin {

class UnavailableMicBridge final : public MicBridge {
  public:
    void ingestPCM(uint16_t, uint32_t, uint32_t, std::span<const uint8_t>) override {}
    bool isDemandingAudio() override { return false; }
    StatusSnapshot statusSnapshot() override { return {}; }
    void endSiriMicIfIdle() override {}
    void setOnStateChange(std::function<void(const StatusSnapshot&)>) override {}
    void setOnMicDemandChanged(std::function<void(bool)>) override {}
    void stop(bool) override {}
};

class UnavailableCameraBridge final : public CameraBridge {
  public:
    bool isDemandingVideo() override { return false; }
    bool isStreamingVideo() override { return false; }
    StatusSnapshot refreshStatusSnapshot() override { return {}; }
    void setOnStateChange(std::function<void(const StatusSnapshot&)>) override {}
    void setOnCamDemandChanged(std::function<void(bool)>) override {}
    void setOnPresentSetupGuide(std::function<void()>) override {}
    void activateBundledExtensionIfNeeded() override {}
};

class UnavailableSpeakerBridge final : public SpeakerBridge {
  public:
    void setOnAudioFrame(AudioFrame) override {}
    bool isActive() override { return false; }
    void noteClientActivity() override {}
    void applyControl(const std::string&, bool, bool, uint8_t) override {}
    void handleClientDisconnected(const std::string&) override {}
    void stop(StopReason) override {}
    SpeakerBridge::StatusSnapshot statusSnapshot() override;
    void setOnStateChange(std::function<void(const SpeakerBridge::StatusSnapshot&)>) override {}
};

class UnavailablePreLoginService final : public PreLoginService {
  public:
    PreLoginStatus currentStatus(bool loginItemEnabled) override;
    void refreshFileVaultStatus(bool loginItemEnabled, bool force,
                                std::function<void(PreLoginStatus)> done) override;
    void setOnStatusChange(std::function<void(const PreLoginStatus&)>) override {}
};

class UnavailableLoginItemService final : public LoginItemService {
  public:
    int status() override { return 0; }
    std::optional<ServiceActionResult> setEnabledReturningFailure(bool enabled) override;
};

// The front application as a query reports it; no change events are watched yet.
class QueryFrontAppMonitor final : public FrontAppWatcher {
  public:
    // The query answers the current front application (an empty snapshot when it cannot tell).
    explicit QueryFrontAppMonitor(std::function<FrontAppSnapshot()> query);
    FrontAppSnapshot currentSnapshot() override;
    FrontAppSnapshot snapshotRefreshingTitle() override { return currentSnapshot(); }
    void start(ChangeHandler handler) override;
    void stop() override;
    FrontAppSnapshot refreshSnapshot() override;

  private:
    std::function<FrontAppSnapshot()> query_;
    Guarded<FrontAppSnapshot> snapshot_;
    Guarded<ChangeHandler> handler_;
};

// Answers permission queries from two functions (false when a function is missing).
class FunctionPermissionProbe final : public PermissionProbe {
  public:
    FunctionPermissionProbe(std::function<bool()> accessibility, std::function<bool()> screenRecording)
        : accessibility_(std::move(accessibility)), screenRecording_(std::move(screenRecording)) {}
    bool accessibilityTrusted() override { return accessibility_ && accessibility_(); }
    bool screenRecordingGranted() override { return screenRecording_ && screenRecording_(); }

  private:
    std::function<bool()> accessibility_;
    std::function<bool()> screenRecording_;
};

// The program's permissions: accessibility from `accessibility`, screen recording granted while
// `capture` (the one the screenshot service grabs with) can reach the display.
std::shared_ptr<PermissionProbe> makeProgramPermissionProbe(std::function<bool()> accessibility,
                                                            std::shared_ptr<ScreenCapture> capture);

// An input engine that drops every packet: the program's engine stands here until it is built in.
class UnavailableInjectionEngine final : public InjectionEngineInterface {
  public:
    void handlePacket(const CVPacket&) override {}
    void mediaScrub(CVMediaScrubPhase, MediaScrubCompletion completion, double, double) override;
    SessionSecurityState sessionSecurityState() override { return {}; }
    void releaseAll() override {}
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot&, bool) override { return {}; }
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override;
};

// The single instances the server and the coordinator share: the media bridges and the login-window
// service.
struct SharedBridges {
    std::shared_ptr<MicBridge> mic;
    std::shared_ptr<CameraBridge> camera;
    std::shared_ptr<SpeakerBridge> speaker;
    std::shared_ptr<PreLoginService> preLogin;
};

// The bridges given, with a stand-in for each one that is not: a real bridge replaces its stand-in by
// being handed in here.
SharedBridges withStandIns(SharedBridges given);

// The services the network server reaches as single instances, all unavailable except the
// computer's name, which comes from the given function.
struct UnavailableServerServices {
    static void fill(NetworkServer::Services& services, std::function<std::string()> computerName);
};

}  // namespace tavlin
