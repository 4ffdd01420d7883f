#include "tests/support/fake_network_services.h"

#include <algorithm>
#include <sstream>

#include "TavlinMac/transport/device_store/device_store.h"

namespace tavlin {

namespace {

std::string flag(bool value) {
    return value ? "1" : "0";
}

template <class Callback>
std::string presence(const Callback& callback) {
    return callback ? "set" : "cleared";
}

std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

// ---- injection ----

void FakeInjectionEngine::handlePacket(const CVPacket& packet) {
    handlePacket(packet, std::string());
}

void FakeInjectionEngine::handlePacket(const CVPacket& packet, const std::string& senderID) {
    record("injection.packet " + std::to_string(static_cast<int>(packet.type())));
    state_.withLock([&](State& s) {
        s.packets.push_back(packet);
        s.packetSenders.push_back(senderID);
    });
}

void FakeInjectionEngine::stopTextsOf(const std::string& deviceID) {
    state_.withLock([&](State& s) { s.textStops.push_back(deviceID); });
}

void FakeInjectionEngine::mediaScrub(CVMediaScrubPhase phase, MediaScrubCompletion completion, double deltaX,
                                     double precision) {
    record("injection.mediaScrub " + std::to_string(caseIndex(phase)) + " " + number(deltaX) + " " +
           number(precision));
    state_.withLock([&](State& s) { s.lastScrubCompletion = std::move(completion); });
}

SessionSecurityState FakeInjectionEngine::sessionSecurityState() {
    return state_.withLock([](const State& s) { return s.security; });
}

void FakeInjectionEngine::releaseAll() {
    record("injection.releaseAll");
}

MediaSceneStatus FakeInjectionEngine::mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) {
    record("injection.mediaScene " + app.bundleID + " bypass=" + flag(bypassCache));
    return state_.withLock([](const State& s) { return s.media; });
}

void FakeInjectionEngine::isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) {
    record("injection.siriProbe");
    bool visible = state_.withLock([](const State& s) { return s.siriVisible; });
    if (completion) completion(visible);
}

void FakeInjectionEngine::setSessionSecurityState(SessionSecurityState state) {
    state_.withLock([&](State& s) { s.security = state; });
}

void FakeInjectionEngine::setMediaSceneStatus(MediaSceneStatus status) {
    state_.withLock([&](State& s) { s.media = status; });
}

void FakeInjectionEngine::setSiriVisible(bool visible) {
    state_.withLock([&](State& s) { s.siriVisible = visible; });
}

std::vector<CVPacket> FakeInjectionEngine::packets() const {
    return state_.withLock([](const State& s) { return s.packets; });
}

std::vector<std::string> FakeInjectionEngine::packetSenders() const {
    return state_.withLock([](const State& s) { return s.packetSenders; });
}

std::vector<std::string> FakeInjectionEngine::textStops() const {
    return state_.withLock([](const State& s) { return s.textStops; });
}

InjectionEngineInterface::MediaScrubCompletion FakeInjectionEngine::lastScrubCompletion() const {
    return state_.withLock([](const State& s) { return s.lastScrubCompletion; });
}

// ---- front application ----

FrontAppSnapshot FakeFrontAppMonitor::currentSnapshot() {
    record("front.current");
    return snapshot_.snapshot();
}

FrontAppSnapshot FakeFrontAppMonitor::snapshotRefreshingTitle() {
    record("front.refreshingTitle");
    return snapshot_.snapshot();
}

void FakeFrontAppMonitor::setSnapshot(FrontAppSnapshot snapshot) {
    snapshot_.withLock([&](FrontAppSnapshot& s) { s = std::move(snapshot); });
}

// ---- cursor terrain ----

void FakeCursorTerrainObserver::setEnabled(bool enabled) {
    record("cursor.enabled " + flag(enabled));
    enabled_.withLock([&](bool& e) { e = enabled; });
}

void FakeCursorTerrainObserver::setOnTerrainChange(TerrainChange change) {
    record("cursor.callback " + presence(change));
    callback.set(std::move(change));
}

bool FakeCursorTerrainObserver::isEnabled() const {
    return enabled_.snapshot();
}

// ---- microphone ----

void FakeWirelessMicService::ingestPCM(uint16_t streamID, uint32_t seq, uint32_t sampleRate,
                                       std::span<const uint8_t> pcm) {
    record("mic.ingest " + std::to_string(streamID) + " " + std::to_string(seq) + " " +
           std::to_string(sampleRate) + " " + std::to_string(pcm.size()));
}

bool FakeWirelessMicService::isDemandingAudio() {
    return status_.snapshot().isDemandingAudio;
}

WirelessMicService::StatusSnapshot FakeWirelessMicService::statusSnapshot() {
    return status_.snapshot();
}

void FakeWirelessMicService::endSiriMicIfIdle() {
    record("mic.endSiriMicIfIdle");
}

void FakeWirelessMicService::setStatus(StatusSnapshot status) {
    status_.withLock([&](StatusSnapshot& s) { s = status; });
}

// ---- camera ----

bool FakeWirelessCameraService::isDemandingVideo() {
    return status_.snapshot().isDemandingVideo;
}

bool FakeWirelessCameraService::isStreamingVideo() {
    return status_.snapshot().isStreamingVideo;
}

WirelessCameraService::StatusSnapshot FakeWirelessCameraService::refreshStatusSnapshot() {
    record("camera.refresh");
    return status_.snapshot();
}

void FakeWirelessCameraService::setStatus(StatusSnapshot status) {
    status_.withLock([&](StatusSnapshot& s) { s = status; });
}

// ---- speaker ----

void FakeWirelessSpeakerService::setOnAudioFrame(AudioFrame frame) {
    record("speaker.callback " + presence(frame));
    callback.set(std::move(frame));
}

bool FakeWirelessSpeakerService::isActive() {
    return active_.snapshot();
}

void FakeWirelessSpeakerService::noteClientActivity() {
    record("speaker.noteClientActivity");
}

void FakeWirelessSpeakerService::applyControl(const std::string&, bool active, bool muteHost, uint8_t flags) {
    record("speaker.applyControl " + flag(active) + " " + flag(muteHost) + " " + std::to_string(flags));
}

void FakeWirelessSpeakerService::handleClientDisconnected(const std::string&) {
    record("speaker.clientDisconnected");
    setActive(false);
}

void FakeWirelessSpeakerService::stop(StopReason reason) {
    record(std::string("speaker.stop ") +
           (reason == StopReason::userRequested ? "userRequested" : "clientDisconnected"));
    setActive(false);
}

void FakeWirelessSpeakerService::setActive(bool active) {
    active_.withLock([&](bool& a) { a = active; });
}

// ---- aura ----

void FakeAmbientAudioAuraService::setHasConnectedClients(bool connected) {
    record("aura.clients " + flag(connected));
}

void FakeAmbientAudioAuraService::setOnAuraUpdate(AuraUpdate update) {
    record("aura.callback " + presence(update));
    callback.set(std::move(update));
}

void FakeAmbientAudioAuraService::stop() {
    record("aura.stop");
}

// ---- eyedropper ----

void FakeEyedropperService::setOnColorUpdate(ColorUpdate update) {
    record("eyedropper.callback " + presence(update));
    callback.set(std::move(update));
}

void FakeEyedropperService::stop(bool notify) {
    record("eyedropper.stop notify=" + flag(notify));
}

// ---- presenter ----

void FakeStagePresenterService::setOnStateChange(StateChange change) {
    record("presenter.callback " + presence(change));
    callback.set(std::move(change));
}

void FakeStagePresenterService::setEnabled(bool enabled) {
    record("presenter.enabled " + flag(enabled));
}

void FakeStagePresenterService::frontApplicationChanged(const FrontAppSnapshot& app) {
    record("presenter.frontApp " + app.bundleID);
}

// ---- overlays ----

void FakeSelectionFrameOverlay::update(bool show, std::optional<uint32_t> displayID, double nx, double ny,
                                       double nw, double nh) {
    record("selection.update " + flag(show) + " " + (displayID ? std::to_string(*displayID) : "none") + " " +
           number(nx) + " " + number(ny) + " " + number(nw) + " " + number(nh));
}

void FakeSelectionFrameOverlay::hide() {
    setVisible(false);
    record("selection.hide");
}

void FakeSelectionFrameOverlay::apply(std::optional<uint32_t> displayID,
                                                   std::optional<NormalizedRect> rect,
                                                   std::vector<LiveOverlayAnnotation> annotations,
                                                   bool reassertFront) {
    std::string kinds;
    for (const LiveOverlayAnnotation& annotation : annotations) {
        if (!kinds.empty()) kinds += ',';
        kinds += annotation.kind;
    }
    const std::string area = rect ? number(rect->x) + " " + number(rect->y) + " " + number(rect->width) + " " +
                                        number(rect->height)
                                  : "none";
    setVisible(true);
    record("selection.apply " + (displayID ? std::to_string(*displayID) : "none") + " " + area + " " + kinds +
           " front=" + flag(reassertFront));
}

void FakePresenterSpotlightOverlay::update(CVPresenterPointerMode mode, float x, float y) {
    record("spotlight.update " + std::to_string(caseIndex(mode)) + " " + number(x) + " " + number(y));
}

void FakePresenterSpotlightOverlay::hide() {
    record("spotlight.hide");
}

void FakePrivacyShieldOverlay::show(bool muteAudio) {
    record("shield.show mute=" + flag(muteAudio));
}

void FakePrivacyShieldOverlay::hide() {
    record("shield.hide");
}

// ---- system audio ----

std::string FakeSystemAudioPowerService::computerName() {
    return state_.withLock([](const State& s) { return s.computerName; });
}

SystemVolumeResult FakeSystemAudioPowerService::setVolume(std::optional<double> level,
                                                          std::optional<bool> mute, bool unmuteOnLevel) {
    record("audio.setVolume " + (level ? number(*level) : std::string("none")) + " " +
           (mute ? flag(*mute) : std::string("none")) + " " + flag(unmuteOnLevel));
    return state_.withLock([&](State& s) {
        if (level) {
            s.volume.scalarVolume = std::clamp(*level, 0.0, 1.0);
            s.volume.volume = static_cast<int>(s.volume.scalarVolume * 100 + 0.5);
        }
        if (mute) s.volume.isMuted = *mute;
        return SystemVolumeResult{s.volume, std::nullopt};
    });
}

SystemVolumeResult FakeSystemAudioPowerService::adjustVolume(double delta) {
    record("audio.adjustVolume " + number(delta));
    return state_.withLock([&](State& s) {
        s.volume.scalarVolume = std::clamp(s.volume.scalarVolume + delta, 0.0, 1.0);
        s.volume.volume = static_cast<int>(s.volume.scalarVolume * 100 + 0.5);
        return SystemVolumeResult{s.volume, std::nullopt};
    });
}

SystemVolumeState FakeSystemAudioPowerService::volumeState() {
    return state_.withLock([](const State& s) { return s.volume; });
}

auto FakeSystemAudioPowerService::defaultOutputDevice() -> std::optional<AudioDeviceID> {
    return state_.withLock([](const State& s) { return s.device; });
}

bool FakeSystemAudioPowerService::setMute(AudioDeviceID device, bool muted) {
    record("audio.setMute " + std::to_string(device) + " " + flag(muted));
    return state_.withLock([&](State& s) {
        if (s.muteAccepted) s.volume.isMuted = muted;
        return s.muteAccepted;
    });
}

bool FakeSystemAudioPowerService::postMediaKey(int key, int count) {
    record("audio.mediaKey " + std::to_string(key) + " " + std::to_string(count));
    return true;
}

void FakeSystemAudioPowerService::setComputerName(std::string name) {
    state_.withLock([&](State& s) { s.computerName = std::move(name); });
}

void FakeSystemAudioPowerService::setVolumeState(SystemVolumeState state) {
    state_.withLock([&](State& s) { s.volume = state; });
}

void FakeSystemAudioPowerService::setDefaultOutputDevice(std::optional<AudioDeviceID> device) {
    state_.withLock([&](State& s) { s.device = device; });
}

void FakeSystemAudioPowerService::setMuteAccepted(bool accepted) {
    state_.withLock([&](State& s) { s.muteAccepted = accepted; });
}

// ---- brightness ----

DisplayBrightnessService::Adjustment FakeDisplayBrightnessService::adjust(int steps,
                                                                          std::optional<double> target) {
    record("brightness.adjust " + std::to_string(steps) + " " +
           (target ? number(*target) : std::string("none")));
    return {target.value_or(0.5), false, std::nullopt};
}

void FakeDisplayBrightnessService::restoreDisplayGamma() {
    record("brightness.restoreGamma");
}

// ---- all of them ----

FakeNetworkServices::FakeNetworkServices() {
    DeviceStore::Options options;
    options.stateDirectory = stateDir->path() / "state";
    options.sharedMirror = stateDir->path() / "mirror" / "devices.json";
    options.seqFloorsFile = stateDir->path() / "prelogin_seq_floors.json";
    deviceStore = std::make_shared<DeviceStore>(options);
    injectionEngine = std::make_shared<FakeInjectionEngine>(log);
    frontAppMonitor = std::make_shared<FakeFrontAppMonitor>(log);
    cursorTerrainObserver = std::make_shared<FakeCursorTerrainObserver>(log);
    eyedropperService = std::make_shared<FakeEyedropperService>(log);
    stagePresenterService = std::make_shared<FakeStagePresenterService>(log);
    selectionFrameOverlay = std::make_shared<FakeSelectionFrameOverlay>(log);
    privacyShieldOverlay = std::make_shared<FakePrivacyShieldOverlay>(log);
    presenterSpotlightOverlay = std::make_shared<FakePresenterSpotlightOverlay>(log);
    ambientAudioAuraService = std::make_shared<FakeAmbientAudioAuraService>(log);
    wirelessSpeakerService = std::make_shared<FakeWirelessSpeakerService>(log);
    wirelessMicService = std::make_shared<FakeWirelessMicService>(log);
    wirelessCameraService = std::make_shared<FakeWirelessCameraService>(log);
    displayBrightnessService = std::make_shared<FakeDisplayBrightnessService>(log);
    systemAudioPowerService = std::make_shared<FakeSystemAudioPowerService>(log);
}

NetworkServer::Services FakeNetworkServices::services() const {
    NetworkServer::Services s;
    s.deviceStore = deviceStore;
    s.injectionEngine = injectionEngine;
    s.clipboardService = std::make_shared<FakeClipboardService>();
    s.screenCaptureService = std::make_shared<FakeScreenCaptureService>();
    s.appCatalogService = std::make_shared<FakeAppCatalogService>();
    s.frontAppMonitor = frontAppMonitor;
    s.macMediaService = std::make_shared<FakeMacMediaService>();
    s.macFileService = std::make_shared<FakeMacFileService>();
    s.cursorTerrainObserver = cursorTerrainObserver;
    s.eyedropperService = eyedropperService;
    s.stagePresenterService = stagePresenterService;
    s.selectionFrameOverlay = selectionFrameOverlay;
    s.privacyShieldOverlay = privacyShieldOverlay;
    s.presenterSpotlightOverlay = presenterSpotlightOverlay;
    s.ambientAudioAuraService = ambientAudioAuraService;
    s.wirelessSpeakerService = wirelessSpeakerService;
    s.wirelessMicService = wirelessMicService;
    s.wirelessCameraService = wirelessCameraService;
    s.displayBrightnessService = displayBrightnessService;
    s.systemAudioPowerService = systemAudioPowerService;
    s.serviceAdvertiser = advertiser;
    s.accessibilityTrusted = [trusted = accessibilityTrusted] { return trusted->snapshot(); };
    s.primaryIPv4 = [ip = primaryIPv4] { return ip->snapshot(); };
    return s;
}

}  // namespace tavlin
