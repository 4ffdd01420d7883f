#pragma once

// Fakes around the coordinator: a server whose starts answer when the test says so, recording
// bridges and services, and a factory that logs the order in which the coordinator asks for them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "tests/support/fake_session.h"
#include "tests/support/manual_main_actor.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

class FakeCoordinatorServer final : public CoordinatorServer {
  public:
    struct Start {
        uint16_t tcpPort = 0;
        uint16_t udpPort = 0;
        bool enableBonjour = false;
        int attempts = 0;
        int retryDelayMs = 0;
        std::function<void(StartOutcome)> done;
    };

    void start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts, int retryDelayMs,
               std::function<void(StartOutcome)> done) override;
    void stop() override { calls.push_back("stop"); }
    uint64_t packetsReceived() override { return packets; }
    void setCapturePreference(ScreenCapturePreference preference) override;
    void setAllowRemoteScreenshots(bool allow) override;
    void setAllowRemoteFileBrowsing(bool allow) override;
    void setOnActivity(NetworkServer::ActivityCallback callback) override {
        onActivity = std::move(callback);
    }
    void setOnSensitiveActivity(NetworkServer::SensitiveActivityCallback callback) override {
        onSensitiveActivity = std::move(callback);
    }
    void broadcastMicState(const WirelessMicService::StatusSnapshot&) override {
        calls.push_back("micState");
    }
    void broadcastMicDemand(bool active) override;
    void broadcastCameraState(const WirelessCameraService::StatusSnapshot&) override {
        calls.push_back("cameraState");
    }
    void broadcastCameraDemand(bool active) override;
    void frontAppChanged(const FrontAppSnapshot& app) override { calls.push_back("frontApp " + app.name); }
    void updateSessionMode(const SessionSecurityState&) override { calls.push_back("sessionMode"); }

    // Answers start number `index` (0-based) with these ports, or with an error text.
    void succeed(size_t index, uint16_t tcpPort, uint16_t udpPort);
    void fail(size_t index, const NetworkServerError& error);
    size_t count(const std::string& call) const;

    std::vector<Start> starts;
    std::vector<std::string> calls;
    uint64_t packets = 0;
    NetworkServer::ActivityCallback onActivity;
    NetworkServer::SensitiveActivityCallback onSensitiveActivity;
};

class FakeMicBridge final : public MicBridge {
  public:
    void ingestPCM(uint16_t, uint32_t, uint32_t, std::span<const uint8_t>) override {}
    bool isDemandingAudio() override { return status.isDemandingAudio; }
    StatusSnapshot statusSnapshot() override { return status; }
    void endSiriMicIfIdle() override {}
    void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) override {
        onState = callback;
    }
    void setOnMicDemandChanged(std::function<void(bool)> callback) override { onDemand = callback; }
    void stop(bool) override { ++stops; }
    void installEmbeddedDriver(ServiceActionDone done) override { pending.push_back({"install", done}); }
    void uninstallDriver(ServiceActionDone done) override { pending.push_back({"uninstall", done}); }

    StatusSnapshot status;
    // Actions not yet answered, in the order they were asked for.
    std::vector<std::pair<std::string, ServiceActionDone>> pending;
    std::function<void(const StatusSnapshot&)> onState;
    std::function<void(bool)> onDemand;
    int stops = 0;
};

class FakeCameraBridge final : public CameraBridge {
  public:
    bool isDemandingVideo() override { return false; }
    bool isStreamingVideo() override { return false; }
    StatusSnapshot refreshStatusSnapshot() override { return status; }
    void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) override {
        onState = callback;
    }
    void setOnCamDemandChanged(std::function<void(bool)> callback) override { onDemand = callback; }
    void setOnPresentSetupGuide(std::function<void()> callback) override { onGuide = callback; }
    void setOnActivationEnded(std::function<void(const ServiceActionResult&)> callback) override {
        onActivationEnded = callback;
    }
    void activateBundledExtensionIfNeeded() override {}
    void activateExtension(bool forceReplace, ServiceActionDone done) override {
        pending.push_back({forceReplace ? "activate replacing" : "activate", done});
    }
    void deactivateExtension(ServiceActionDone done) override { pending.push_back({"deactivate", done}); }
    void pauseForCurrentDemand() override { calls.push_back("pause"); }
    bool isDevicePresent() override { return devicePresent; }
    void openExtensionSettings(bool presentGuide) override {
        calls.push_back(presentGuide ? "settings with guide" : "settings");
    }

    StatusSnapshot status;
    // The calls that answer nothing, in order.
    std::vector<std::string> calls;
    bool devicePresent = false;
    std::vector<std::pair<std::string, ServiceActionDone>> pending;
    std::function<void(const StatusSnapshot&)> onState;
    std::function<void(bool)> onDemand;
    std::function<void()> onGuide;
    std::function<void(const ServiceActionResult&)> onActivationEnded;
};

class FakeSpeakerBridge final : public SpeakerBridge {
  public:
    void setOnAudioFrame(AudioFrame) override {}
    bool isActive() override { return false; }
    void noteClientActivity() override {}
    void applyControl(const std::string&, bool, bool, uint8_t) override {}
    void handleClientDisconnected(const std::string&) override {}
    void stop(StopReason) override { ++stops; }
    SpeakerBridge::StatusSnapshot statusSnapshot() override { return status; }
    void setOnStateChange(std::function<void(const SpeakerBridge::StatusSnapshot&)> callback) override {
        onState = callback;
    }

    SpeakerBridge::StatusSnapshot status;
    std::function<void(const SpeakerBridge::StatusSnapshot&)> onState;
    int stops = 0;
};

class FakePreLoginService final : public PreLoginService {
  public:
    PreLoginStatus currentStatus(bool loginItemEnabled) override;
    void refreshFileVaultStatus(bool loginItemEnabled, bool force,
                                std::function<void(PreLoginStatus)> done) override;
    void setOnStatusChange(std::function<void(const PreLoginStatus&)> callback) override {
        onStatus = callback;
    }
    void enablePreLoginUnlock(std::shared_ptr<DeviceStore> store, std::shared_ptr<LoginItemService> login,
                              ServiceActionDone done) override;
    void disablePreLoginUnlock(std::shared_ptr<LoginItemService> login, ServiceActionDone done) override;

    PreLoginStatus status;
    std::vector<std::pair<std::string, ServiceActionDone>> pending;
    std::vector<std::function<void(PreLoginStatus)>> pendingRefreshes;
    std::function<void(const PreLoginStatus&)> onStatus;
};

class FakeFrontAppWatcher final : public FrontAppWatcher {
  public:
    FrontAppSnapshot currentSnapshot() override { return snapshot; }
    FrontAppSnapshot snapshotRefreshingTitle() override { return snapshot; }
    void start(ChangeHandler h) override { handler = std::move(h); }
    void stop() override { handler = nullptr; }
    FrontAppSnapshot refreshSnapshot() override { return snapshot; }

    FrontAppSnapshot snapshot;
    ChangeHandler handler;
};

class FakeLoginItemService final : public LoginItemService {
  public:
    int status() override { return statusValue; }
    // Takes the status the test chose for the request, and answers its failure.
    std::optional<ServiceActionResult> setEnabledReturningFailure(bool enabled) override {
        requests.push_back(enabled);
        statusValue = enabled ? statusAfterEnabling : 0;
        return failure;
    }
    int statusValue = 0;
    int statusAfterEnabling = 1;
    std::optional<ServiceActionResult> failure;
    std::vector<bool> requests;
};

class FakeRelauncher final : public Relauncher {
  public:
    void relaunch(Completion done) override { pending.push_back(std::move(done)); }
    std::vector<Completion> pending;
};

class FakePermissions final : public PermissionProbe {
  public:
    bool accessibilityTrusted() override { return trusted; }
    bool screenRecordingGranted() override { return screenRecording; }
    bool trusted = true;
    bool screenRecording = false;
};

// User defaults that count writes.
class CountingDefaults final : public UserDefaults {
  public:
    std::optional<DefaultsValue> object(const std::string& key) const override { return inner.object(key); }
    void set(const std::string& key, DefaultsValue value) override {
        ++writes;
        inner.set(key, std::move(value));
    }
    void remove(const std::string& key) override { inner.remove(key); }
    void synchronize() override {}

    MemoryUserDefaults inner;
    int writes = 0;
};

class FakeCoordinatorFactory final : public CoordinatorServiceFactory {
  public:
    FakeCoordinatorFactory(std::shared_ptr<Clock> clock, std::shared_ptr<FakeCoordinatorServer> server,
                           std::shared_ptr<FakeFrontAppWatcher> frontApp,
                           std::shared_ptr<FakeLoginItemService> login);

    std::shared_ptr<DeviceStore> makeDeviceStore(
        const std::optional<std::filesystem::path>& stateDir) override;
    std::shared_ptr<ClipboardService> makeClipboardService() override;
    std::shared_ptr<ScreenCaptureService> makeScreenCaptureService(
        const std::filesystem::path& shotsDir, std::shared_ptr<ClipboardService>) override;
    std::shared_ptr<MacMediaService> makeMacMediaService() override;
    std::shared_ptr<MacFileService> makeMacFileService() override;
    std::shared_ptr<AppCatalogService> makeAppCatalogService(const std::filesystem::path& cacheRoot) override;
    std::shared_ptr<FrontAppWatcher> makeFrontAppMonitor() override;
    Engine makeInjectionEngine(bool preLogin) override;
    std::shared_ptr<LoginItemService> makeLoginItemService() override;
    std::shared_ptr<CoordinatorServer> makeNetworkServer(const ServerParts& parts) override;

    std::vector<std::string> order;
    std::shared_ptr<DeviceStore> store;

  private:
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<FakeCoordinatorServer> server_;
    std::shared_ptr<FakeFrontAppWatcher> frontApp_;
    std::shared_ptr<FakeLoginItemService> login_;
};

// One coordinator on fakes, a manual clock and a manual main thread.
struct CoordinatorRig {
    explicit CoordinatorRig(std::vector<NetworkInterfaceInfo> interfaceList = {
                                {"192.168.1.5", "eth0", "192.168.1.5", false}});

    // Makes the coordinator (after the test has set defaults and fakes up).
    MacAppCoordinator& make(std::optional<int64_t> tcpPort = std::nullopt,
                            std::optional<int64_t> udpPort = std::nullopt);
    // start() and let that start succeed on the requested ports.
    void startAndSucceed();
    // Pairs a device with a fresh code and marks it seen now, so it counts as online.
    void pairOnlineDevice(const std::string& id, const std::string& name);
    // Issues a code that lapses in `seconds`, then starts and lets the start succeed; the code.
    std::string startWithCodeFor(double seconds);
    // Expects a new code in place of `old`, good for the whole pairing time and in the pairing link;
    // the new code.
    std::string expectRenewedCode(const std::string& old);

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainActor> actor = std::make_shared<ManualMainActor>(clock);
    std::shared_ptr<FakeCoordinatorServer> server = std::make_shared<FakeCoordinatorServer>();
    std::shared_ptr<FakeFrontAppWatcher> frontApp = std::make_shared<FakeFrontAppWatcher>();
    std::shared_ptr<FakeLoginItemService> login = std::make_shared<FakeLoginItemService>();
    std::shared_ptr<FakeMicBridge> mic = std::make_shared<FakeMicBridge>();
    std::shared_ptr<FakeCameraBridge> camera = std::make_shared<FakeCameraBridge>();
    // What the coordinator is given as its camera; a test may put a real bridge in its place before make().
    std::shared_ptr<CameraBridge> cameraBridge = camera;
    // What the camera's setup guide is told, and whether it says it is open (a test may hand it to a
    // real guide through `cameraGuide`).
    std::vector<ServiceActionResult> guideFailures;
    bool guideOpen = false;
    std::function<bool(const ServiceActionResult&)> cameraGuide;
    // What shows the camera's setup guide when the camera asks for it (none: nothing).
    std::function<void()> showCameraGuide;
    std::shared_ptr<FakeSpeakerBridge> speaker = std::make_shared<FakeSpeakerBridge>();
    std::shared_ptr<FakePreLoginService> preLogin = std::make_shared<FakePreLoginService>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    // What the coordinator asks for permissions; a test may put a real probe in its place before make().
    std::shared_ptr<PermissionProbe> permissionProbe = permissions;
    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
    std::shared_ptr<FakeRelauncher> relauncher = std::make_shared<FakeRelauncher>();
    std::shared_ptr<FakeSession> fakeSession = std::make_shared<FakeSession>();
    // What the coordinator is given; a test may put a real session in its place before make().
    std::shared_ptr<Session> session = fakeSession;
    int terminations = 0;
    int endedPrompts = 0;
    std::vector<std::filesystem::path> openedFolders;
    std::vector<NetworkInterfaceInfo> interfaces;
    FakeCoordinatorFactory factory;
    std::unique_ptr<MacAppCoordinator> coordinator;
};

}  // namespace tavlin
