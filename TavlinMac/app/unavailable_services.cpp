#include "TavlinMac/app/unavailable_services.h"

namespace tavlin {

namespace {

class NoCursorTerrainObserver final : public CursorTerrainObserver {
  public:
    void setEnabled(bool) override {}
    void setOnTerrainChange(TerrainChange) override {}
};

class NoEyedropper final : public EyedropperService {
  public:
    void setOnColorUpdate(ColorUpdate) override {}
    void stop(bool) override {}
};

class NoStagePresenter final : public StagePresenterService {
  public:
    void setOnStateChange(StateChange) override {}
    void setEnabled(bool) override {}
    void frontApplicationChanged(const FrontAppSnapshot&) override {}
    bool available() const override { return false; }
};

class NoSelectionFrame final : public SelectionFrameOverlay {
  public:
    void update(bool, std::optional<uint32_t>, double, double, double, double) override {}
    void hide() override {}
    bool canDraw() const override { return false; }
};

class NoPrivacyShield final : public PrivacyShieldOverlay {
  public:
    void show(bool) override {}
    void hide() override {}
    bool canCover() const override { return false; }
};

class NoSpotlight final : public PresenterSpotlightOverlay {
  public:
    void update(CVPresenterPointerMode, float, float) override {}
    void hide() override {}
};

class NoAudioAura final : public AmbientAudioAuraService {
  public:
    void setHasConnectedClients(bool) override {}
    void setOnAuraUpdate(AuraUpdate) override {}
    void stop() override {}
    bool available() const override { return false; }
};

class NoBrightness final : public DisplayBrightnessService {
  public:
    Adjustment adjust(int, std::optional<double>) override { return {0, false, std::string(unavailableWord)}; }
    Adjustment currentBrightness() override { return {}; }
    void restoreDisplayGamma() override {}
};

// Names the computer; volume and media keys are not reachable.
class NamedComputerOnly final : public SystemAudioPowerService {
  public:
    explicit NamedComputerOnly(std::function<std::string()> name) : name_(std::move(name)) {}
    std::string computerName() override { return name_ ? name_() : std::string(); }
    SystemVolumeResult setVolume(std::optional<double>, std::optional<bool>, bool) override {
        return {{}, std::string(unavailableWord)};
    }
    SystemVolumeResult adjustVolume(double) override { return {{}, std::string(unavailableWord)}; }
    SystemVolumeState volumeState() override { return {}; }
    std::optional<AudioDeviceID> defaultOutputDevice() override { return std::nullopt; }
    bool setMute(AudioDeviceID, bool) override { return false; }
    bool postMediaKey(int, int) override { return false; }

  private:
    std::function<std::string()> name_;
};

class NoFileCatalogue final : public MacFileService {
  public:
    StreamRawFileResult openRawStream(const std::string&, int64_t) override {
        return {StreamRawFileResult::notFound{}};
    }
};

}  // namespace

SpeakerBridge::StatusSnapshot UnavailableSpeakerBridge::statusSnapshot() {
    SpeakerBridge::StatusSnapshot status;
    status.lastError = unavailableWord;
    return status;
}

PreLoginStatus UnavailablePreLoginService::currentStatus(bool loginItemEnabled) {
    PreLoginStatus status;
    status.loginItemEnabled = loginItemEnabled;
    return status;
}

void UnavailablePreLoginService::refreshFileVaultStatus(bool loginItemEnabled, bool,
                                                        std::function<void(PreLoginStatus)> done) {
    if (done) done(currentStatus(loginItemEnabled));
}

std::optional<ServiceActionResult> UnavailableLoginItemService::setEnabledReturningFailure(bool) {
    return ServiceActionResult{false, unavailableWord, std::string(unavailableWord)};
}

QueryFrontAppMonitor::QueryFrontAppMonitor(std::function<FrontAppSnapshot()> query)
    : query_(std::move(query)) {
    refreshSnapshot();
}

FrontAppSnapshot QueryFrontAppMonitor::currentSnapshot() {
    return snapshot_.snapshot();
}

void QueryFrontAppMonitor::start(ChangeHandler handler) {
    handler_.withLock([&](ChangeHandler& h) { h = std::move(handler); });
}

void QueryFrontAppMonitor::stop() {
    handler_.withLock([](ChangeHandler& h) { h = nullptr; });
}

FrontAppSnapshot QueryFrontAppMonitor::refreshSnapshot() {
    FrontAppSnapshot fresh = query_ ? query_() : FrontAppSnapshot{};
    snapshot_.withLock([&](FrontAppSnapshot& s) { s = fresh; });
    return fresh;
}

void UnavailableInjectionEngine::mediaScrub(CVMediaScrubPhase, MediaScrubCompletion completion, double,
                                            double) {
    if (completion) completion(false, false, 0);
}

void UnavailableInjectionEngine::isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) {
    if (completion) completion(false);
}

void UnavailableServerServices::fill(NetworkServer::Services& services,
                                     std::function<std::string()> computerName) {
    if (!services.clipboardService) services.clipboardService = std::make_shared<ClipboardService>();
    if (!services.screenCaptureService)
        services.screenCaptureService = std::make_shared<ScreenCaptureService>();
    if (!services.appCatalogService) services.appCatalogService = std::make_shared<AppCatalogService>();
    if (!services.macMediaService) services.macMediaService = std::make_shared<MacMediaService>();
    if (!services.macFileService) services.macFileService = std::make_shared<NoFileCatalogue>();
    services.cursorTerrainObserver = std::make_shared<NoCursorTerrainObserver>();
    services.eyedropperService = std::make_shared<NoEyedropper>();
    services.stagePresenterService = std::make_shared<NoStagePresenter>();
    services.selectionFrameOverlay = std::make_shared<NoSelectionFrame>();
    services.privacyShieldOverlay = std::make_shared<NoPrivacyShield>();
    services.presenterSpotlightOverlay = std::make_shared<NoSpotlight>();
    services.ambientAudioAuraService = std::make_shared<NoAudioAura>();
    services.displayBrightnessService = std::make_shared<NoBrightness>();
    services.systemAudioPowerService = std::make_shared<NamedComputerOnly>(std::move(computerName));
}

SharedBridges withStandIns(SharedBridges given) {
    if (!given.mic) given.mic = std::make_shared<UnavailableMicBridge>();
    if (!given.camera) given.camera = std::make_shared<UnavailableCameraBridge>();
    if (!given.speaker) given.speaker = std::make_shared<UnavailableSpeakerBridge>();
    if (!given.preLogin) given.preLogin = std::make_shared<UnavailablePreLoginService>();
    return given;
}

std::shared_ptr<PermissionProbe> makeProgramPermissionProbe(std::function<bool()> accessibility,
                                                            std::shared_ptr<ScreenCapture> capture) {
    std::function<bool()> screenRecording;
    if (capture) screenRecording = [capture = std::move(capture)] { return capture->preflight(); };
    return std::make_shared<FunctionPermissionProbe>(std::move(accessibility), std::move(screenRecording));
}

}  // namespace tavlin
