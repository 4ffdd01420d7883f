#include "TavlinMac/shell/mac_app_coordinator.h"

#include <cassert>
#include <cmath>

#include "kit/pairing_uri.h"
#include "kit/track_config.h"

namespace tavlin {

MacAppCoordinator::PublishedState::PublishedState(const std::function<void()>& changed)
    : isRunning(false, changed),
      tcpPort(0, changed),
      udpPort(0, changed),
      preferredPort(0, changed),
      interfaces({}, changed),
      selectedIP(std::nullopt, changed),
      pairURI(std::nullopt, changed),
      pairExpiresAt(std::nullopt, changed),
      devices({}, changed),
      axTrusted(false, changed),
      screenRecordingGranted(false, changed),
      wirelessMicDriverInstalled(false, changed),
      wirelessMicDriverNeedsUpdate(false, changed),
      wirelessMicActive(false, changed),
      wirelessMicBusy(false, changed),
      wirelessCameraInstalled(false, changed),
      wirelessCameraNeedsApproval(false, changed),
      wirelessCameraActive(false, changed),
      wirelessCameraStreaming(false, changed),
      wirelessCameraUserDisabled(false, changed),
      wirelessCameraFPS(0, changed),
      wirelessCameraBusy(false, changed),
      wirelessSpeakerActive(false, changed),
      wirelessSpeakerMutedHost(false, changed),
      wirelessSpeakerPermissionRequired(false, changed),
      loginItemEnabled(false, changed),
      preLoginStatus(PreLoginStatus{}, changed),
      preLoginBusy(false, changed),
      preLoginError(std::nullopt, changed),
      capturePreference(ScreenCapturePreference::automatic, changed),
      allowRemoteScreenshots(true, changed),
      allowRemoteFileBrowsing(true, changed),
      recentSensitiveActivity(std::nullopt, changed),
      activeConnectionSummary(MacAppCoordinator::waitingText, changed),
      lastLatencyMs(std::nullopt, changed),
      activeTransport(std::nullopt, changed),
      frontAppName(std::string(), changed),
      packetsReceived(0, changed),
      menuBarState(MenuBarState::normal, changed),
      lastError(std::nullopt, changed) {}

MacAppCoordinator::MacAppCoordinator(CoordinatorServiceFactory& factory, CoordinatorEnvironment environment,
                                     std::optional<std::filesystem::path> stateDirectory,
                                     std::optional<int64_t> preferredTCPPort,
                                     std::optional<int64_t> preferredUDPPort, bool enableBonjour)
    : environment_(std::move(environment)),
      s_([this] {
          auto observers = objectObservers_;
          for (auto& [id, observer] : observers) observer();
      }),
      self_(std::make_shared<MacAppCoordinator*>(this)) {
    if (!environment_.clock) environment_.clock = Clock::system();
    if (!environment_.defaults) environment_.defaults = std::make_shared<MemoryUserDefaults>();
    if (!environment_.interfaces)
        environment_.interfaces = [] { return NetworkInterfaceEnumerator::interfaces(); };
    assert(environment_.mainActor && environment_.mic && environment_.camera && environment_.speaker &&
           environment_.preLogin && environment_.permissions);

    // The services, in the order they depend on each other.
    deviceStore_ = factory.makeDeviceStore(stateDirectory);
    stateDirURL_ = deviceStore_->stateDirURL();
    clipboardService_ = factory.makeClipboardService();
    screenCaptureService_ = factory.makeScreenCaptureService(stateDirURL_ / "shots", clipboardService_);
    macMediaService_ = factory.makeMacMediaService();
    macFileService_ = factory.makeMacFileService();
    appCatalogService_ = factory.makeAppCatalogService(stateDirURL_);
    frontAppMonitor_ = factory.makeFrontAppMonitor();
    bool preLogin = false;
    for (const auto& argument : environment_.arguments) preLogin = preLogin || argument == "--prelogin-agent";
    injectionEngine_ = factory.makeInjectionEngine(preLogin);
    loginItemService_ = factory.makeLoginItemService();
    networkServer_ = factory.makeNetworkServer({deviceStore_, injectionEngine_.engine, clipboardService_,
                                                screenCaptureService_, appCatalogService_, frontAppMonitor_,
                                                macMediaService_, macFileService_});
    preLoginService_ = environment_.preLogin;
    enableBonjour_ = enableBonjour;

    // Settings.
    s_.preferredPort.set(initialPreferredPort(preferredTCPPort));
    explicitPreferredUDPPort_ = preferredUDPPort;
    auto capture =
        fromRaw<ScreenCapturePreference>(environment_.defaults->string(capturePreferenceKey).value_or(""));
    s_.capturePreference.set(capture.value_or(ScreenCapturePreference::automatic));
    networkServer_->setCapturePreference(s_.capturePreference());
    s_.allowRemoteScreenshots.set(remoteAccessSetting(allowScreenshotsKey));
    networkServer_->setAllowRemoteScreenshots(s_.allowRemoteScreenshots());
    s_.allowRemoteFileBrowsing.set(remoteAccessSetting(allowFileBrowsingKey));
    networkServer_->setAllowRemoteFileBrowsing(s_.allowRemoteFileBrowsing());

    takeFirstSnapshot();
    registerWirelessCallbacks();
    environment_.camera->activateBundledExtensionIfNeeded();
    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    preLoginService_->setOnStatusChange([weak, actor](const PreLoginStatus& status) {
        onMain(weak, actor, [status](MacAppCoordinator& c) { c.s_.preLoginStatus.setIfChanged(status); });
    });
    installServiceCallbacks();
    updateStatusSummary();
}

MacAppCoordinator::~MacAppCoordinator() {
    if (wakeObserver_) environment_.session->removeWakeObserver(*wakeObserver_);
    self_.reset();
    for (auto* task :
         {&expiryTask_, &housekeepingTask_, &startTask_, &sensitiveActivityClearTask_, &relaunchTask_}) {
        if (*task) (*task)->cancel();
    }
}

uint64_t MacAppCoordinator::observeObjectChange(std::function<void()> observer) {
    const uint64_t id = nextObserverID_++;
    objectObservers_.emplace(id, std::move(observer));
    return id;
}

int MacAppCoordinator::initialPreferredPort(std::optional<int64_t> preferredTCPPort) const {
    if (preferredTCPPort && *preferredTCPPort >= 1 && *preferredTCPPort <= 65534) {
        return static_cast<int>(*preferredTCPPort);
    }
    const int64_t saved = environment_.defaults->integer(preferredPortKey);
    if (saved >= 1024 && saved <= 65534) return static_cast<int>(saved);
    return TLTrackConfig::current().tcpPort;
}

bool MacAppCoordinator::remoteAccessSetting(const char* key) const {
    // Never written: allowed. A value of another kind than Bool was not written by us, so it does
    // not grant access.
    auto value = environment_.defaults->object(key);
    if (!value) return true;
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    return false;
}

bool MacAppCoordinator::loginItemIsEnabled() {
    return loginItemService_->status() == 1;
}

void MacAppCoordinator::takeFirstSnapshot() {
    s_.axTrusted.set(environment_.permissions->accessibilityTrusted());
    s_.screenRecordingGranted.set(environment_.permissions->screenRecordingGranted());
    const auto mic = environment_.mic->statusSnapshot();
    s_.wirelessMicDriverInstalled.set(mic.driverLoaded);
    s_.wirelessMicDriverNeedsUpdate.set(mic.driverNeedsUpdate);
    s_.wirelessMicActive.set(mic.isStandbyEnabled || mic.isDemandingAudio);
    const auto camera = environment_.camera->refreshStatusSnapshot();
    s_.wirelessCameraInstalled.set(camera.extensionLoaded);
    s_.wirelessCameraNeedsApproval.set(camera.needsUserApproval);
    s_.wirelessCameraActive.set(camera.isStandbyEnabled || camera.isDemandingVideo ||
                                camera.isStreamingVideo);
    s_.wirelessCameraStreaming.set(camera.isStreamingVideo);
    s_.wirelessCameraUserDisabled.set(camera.isUserDisabled);
    s_.wirelessCameraFPS.set(camera.fps);
    const auto speaker = environment_.speaker->statusSnapshot();
    s_.wirelessSpeakerActive.set(speaker.active);
    s_.wirelessSpeakerMutedHost.set(speaker.muteHost);
    s_.wirelessSpeakerPermissionRequired.set(speaker.permissionRequired);
    s_.loginItemEnabled.set(loginItemIsEnabled());
    s_.preLoginStatus.set(preLoginService_->currentStatus(loginItemIsEnabled()));
    s_.devices.set(deviceStore_->pairedDevices(now()));
    s_.frontAppName.set(frontAppMonitor_->currentSnapshot().name);
    s_.interfaces.set(environment_.interfaces());
    const auto& list = s_.interfaces();
    setSelectedIP(list.empty() ? std::nullopt : std::optional<std::string>(list.front().ip));
}

// ---- settings ----

void MacAppCoordinator::setSelectedIP(std::optional<std::string> ip) {
    assertMainThread();
    const auto previous = s_.selectedIP();
    s_.selectedIP.set(std::move(ip));
    if (previous != s_.selectedIP()) rebuildPairURI();
}

void MacAppCoordinator::setCapturePreference(ScreenCapturePreference preference) {
    assertMainThread();
    const auto previous = s_.capturePreference();
    s_.capturePreference.set(preference);
    if (previous == preference) return;
    environment_.defaults->setString(capturePreferenceKey, std::string(rawValue(preference)));
    networkServer_->setCapturePreference(s_.capturePreference());
}

void MacAppCoordinator::setAllowRemoteScreenshots(bool allow) {
    assertMainThread();
    setRemoteAccess(s_.allowRemoteScreenshots, allowScreenshotsKey, allow,
                    &CoordinatorServer::setAllowRemoteScreenshots);
}

void MacAppCoordinator::setAllowRemoteFileBrowsing(bool allow) {
    assertMainThread();
    setRemoteAccess(s_.allowRemoteFileBrowsing, allowFileBrowsingKey, allow,
                    &CoordinatorServer::setAllowRemoteFileBrowsing);
}

void MacAppCoordinator::setRemoteAccess(Published<bool>& property, const char* key, bool allow,
                                        void (CoordinatorServer::*push)(bool)) {
    const bool previous = property();
    property.set(allow);
    if (previous == allow) return;
    environment_.defaults->setBool(key, allow);
    ((*networkServer_).*push)(property());
}

void MacAppCoordinator::clearPreLoginError() {
    s_.preLoginError.set(std::nullopt);
}

void MacAppCoordinator::rebuildPairURI() {
    assertMainThread();
    auto clear = [this] {
        if (s_.pairURI()) s_.pairURI.set(std::nullopt);
    };
    std::string host;
    if (s_.selectedIP() && !s_.selectedIP()->empty()) {
        host = *s_.selectedIP();
    } else if (!s_.interfaces().empty()) {
        host = s_.interfaces().front().ip;
    }
    if (host.empty() || s_.tcpPort() <= 0) return clear();
    const auto token = deviceStore_->activePairingToken();
    if (!token || token->token.empty()) return clear();

    PairingURI uri;
    uri.code = token->token;
    uri.host = host;
    uri.tcpPort = static_cast<uint16_t>(s_.tcpPort());
    if (s_.udpPort() > 0) uri.udpPort = static_cast<uint16_t>(s_.udpPort());
    uri.macName = environment_.computerName ? environment_.computerName() : std::string();
    uri.platform = HostPlatform::macOS;
    std::string text = uri.uriString(TLTrackConfig::current().pairingURIScheme);
    if (!s_.pairURI() || *s_.pairURI() != text) s_.pairURI.set(std::move(text));
}

int MacAppCoordinator::pairingTokenRemainingSeconds() const {
    const auto token = deviceStore_->activePairingToken();
    if (!token) return 0;
    const double x = std::floor(token->exp - now());
    return x >= 1 ? static_cast<int>(std::min(x, 1e9)) : 0;
}

void MacAppCoordinator::refreshInterfaces() {
    assertMainThread();
    s_.interfaces.setIfChanged(environment_.interfaces());
    const auto& selected = s_.selectedIP();
    if (!selected) return rebuildPairURI();
    if (selected->empty()) return setSelectedIP(std::nullopt);
    for (const auto& info : s_.interfaces()) {
        if (info.ip == *selected) return rebuildPairURI();
    }
    setSelectedIP(std::nullopt);
}

}  // namespace tavlin
