// The bridge's state, its status and the camera's demand; the activation is in
// wireless_camera_activation.cpp.
#include "TavlinMac/media/camera/wireless_camera_bridge.h"

#include "base/strings.h"

namespace tavlin {

namespace {

constexpr uint64_t streamingWindowNs = 1'500'000'000;

}  // namespace

std::shared_ptr<WirelessCameraBridge> WirelessCameraBridge::make(Dependencies dependencies) {
    std::shared_ptr<WirelessCameraBridge> bridge(new WirelessCameraBridge(std::move(dependencies)));
    bridge->start();
    return bridge;
}

WirelessCameraBridge::WirelessCameraBridge(Dependencies dependencies)
    : devices_(std::move(dependencies.devices)),
      notifications_(std::move(dependencies.notifications)),
      extensions_(std::move(dependencies.extensions)),
      defaults_(dependencies.defaults ? std::move(dependencies.defaults)
                                      : std::make_shared<MemoryUserDefaults>()),
      clock_(dependencies.clock ? std::move(dependencies.clock) : Clock::system()),
      bundledBuild_(std::move(dependencies.bundledBuild)),
      diagnostics_(std::make_shared<CameraDiagnostics>(clock_, std::move(dependencies.logWriter))),
      sysextQueue_("com.corvane.pro.wirelesscam.sysext", clock_),
      activationQueue_("com.corvane.pro.wirelesscam.activation", clock_) {
    // Everything that calls back into the bridge is a member: it ends before the bridge does.
    feed_ = std::make_unique<CameraFrameFeed>(state_, std::move(dependencies.decoder), devices_, diagnostics_,
                                              [this] { publishState(); });
    receiver_ = std::make_unique<CameraStreamReceiver>(state_, *feed_, devices_, diagnostics_,
                                                       [this] { publishState(); });
}

WirelessCameraBridge::~WirelessCameraBridge() {
    demandObservers_.clear();
    // Work handed off finishes while everything it touches is still here.
    activationQueue_.drain();
    sysextQueue_.drain();
    streamQueue().drain();
}

void WirelessCameraBridge::start() {
    const bool userDisabled = defaults_->boolean(userDisabledKey).value_or(false);
    const auto device = findCameraDevice();
    const bool running = device && isDeviceRunningSomewhere(*device);
    state_.withLock([&](CameraStreamState& state) {
        state.userDisabled = userDisabled;
        state.isDemandingVideo = running;
        state.standbyEnabled = device.has_value() && !userDisabled;
    });
    if (running)
        diagnostics_->log(
            Logger::Level::notice,
            "Tavlin Camera is already in use by a video program at launch; seeding demand state");
    if (!notifications_) return;
    demandObservers_.push_back(notifications_->observe(demandOnNotification, [this] { handleDemand(true); }));
    demandObservers_.push_back(
        notifications_->observe(demandOffNotification, [this] { handleDemand(false); }));
}

void WirelessCameraBridge::acceptStream(asio::ip::tcp::socket socket, std::string deviceID,
                                        CVSessionKey sessionKey, std::vector<uint8_t> leftover) {
    receiver_->acceptStream(std::move(socket), std::move(deviceID), std::move(sessionKey),
                            std::move(leftover));
}

void WirelessCameraBridge::endStreamOf(const std::string& deviceID) {
    receiver_->endStreamOf(deviceID);
}

void WirelessCameraBridge::teardownStream(std::optional<uint64_t> generation) {
    receiver_->teardownStream(generation);
}

bool WirelessCameraBridge::isStreamingVideo() {
    return receiver_->isStreamingVideo();
}

bool WirelessCameraBridge::isDemandingVideo() {
    return state_.withLock([](const CameraStreamState& state) { return state.isDemandingVideo; });
}

bool WirelessCameraBridge::isDevicePresent() {
    for (const auto& device : devices_->devices()) {
        if (equalsIgnoringASCIICase(device.uid, CameraIdentity::deviceUID) ||
            equalsIgnoringASCIICase(device.name, CameraIdentity::deviceName))
            return true;
    }
    return false;
}

bool WirelessCameraBridge::isDeviceRunningSomewhere(const CameraSinkLocation& location) {
    for (const auto& device : devices_->devices())
        if (device.uid == location.deviceUID) return device.runningSomewhere;
    return false;
}

void WirelessCameraBridge::setOnStateChange(std::function<void(const StatusSnapshot&)> callback) {
    state_.withLock([&](CameraStreamState& state) { state.onStateChange = std::move(callback); });
}

void WirelessCameraBridge::setOnCamDemandChanged(std::function<void(bool)> callback) {
    const bool tell = state_.withLock([&](CameraStreamState& state) {
        state.onCamDemandChanged = callback;
        return state.standbyEnabled && state.isDemandingVideo;
    });
    if (tell && callback) callback(true);
}

void WirelessCameraBridge::setOnPresentSetupGuide(std::function<void()> callback) {
    state_.withLock([&](CameraStreamState& state) { state.onPresentSetupGuide = std::move(callback); });
}

void WirelessCameraBridge::setOnActivationEnded(std::function<void(const ServiceActionResult&)> callback) {
    state_.withLock([&](CameraStreamState& state) { state.onActivationEnded = std::move(callback); });
}

void WirelessCameraBridge::notifyDemand(bool active) {
    auto listener = state_.withLock([](const CameraStreamState& state) { return state.onCamDemandChanged; });
    if (listener) listener(active);
}

void WirelessCameraBridge::publishState() {
    auto listener = state_.withLock([](const CameraStreamState& state) { return state.onStateChange; });
    if (!listener) return;
    listener(refreshStatusSnapshot());
}

WirelessCameraService::StatusSnapshot WirelessCameraBridge::refreshStatusSnapshot() {
    const auto device = findCameraDevice();
    const bool bundled = isExtensionBundled();
    const uint64_t now = diagnostics_->uptimeNs();
    const auto copied = state_.withLock([&](CameraStreamState& state) {
        if (device && state.needsUserApproval) state.needsUserApproval = false;
        return state;
    });
    bool demanding = copied.isDemandingVideo;
    bool autoEnabled = false;
    if (device) {
        // While the bridge feeds the sink, the device runs for its own sake: that is no demand.
        std::optional<bool> observed;
        if (!copied.sinkStarted) observed = isDeviceRunningSomewhere(*device);
        auto [enabled, notify, listener] = state_.withLock([&](CameraStreamState& state) {
            bool enabled = false;
            std::optional<bool> notify;
            if (!state.userDisabled && !state.standbyEnabled) {
                state.standbyEnabled = true;
                enabled = true;
            }
            if (observed && *observed != state.isDemandingVideo) {
                state.isDemandingVideo = *observed;
                if (!*observed) state.pausedForCurrentDemand = false;
                if (state.standbyEnabled && !state.pausedForCurrentDemand) notify = *observed;
            }
            return std::tuple(enabled, notify, state.onCamDemandChanged);
        });
        if (observed) demanding = *observed;
        autoEnabled = enabled;
        if (enabled)
            diagnostics_->log(Logger::Level::notice,
                              std::string("Tavlin Camera video device found; auto-enabled standby (user "
                                          "opt-out=") +
                                  (copied.userDisabled ? "1" : "0") + ")");
        if (notify && listener) listener(*notify);
    }
    StatusSnapshot snapshot;
    snapshot.extensionLoaded = device.has_value();
    snapshot.extensionBundled = bundled;
    snapshot.needsUserApproval = copied.needsUserApproval && !device;
    snapshot.isStandbyEnabled = copied.standbyEnabled || autoEnabled;
    snapshot.isDemandingVideo = demanding && !copied.pausedForCurrentDemand;
    const uint64_t last = copied.lastFrameUptimeNs;
    snapshot.isStreamingVideo = last != 0 && last <= now && now - last < streamingWindowNs;
    snapshot.isUserDisabled = copied.userDisabled;
    snapshot.fps = snapshot.isStreamingVideo ? copied.currentFPS : 0;
    return snapshot;
}

ServiceActionResult WirelessCameraBridge::enableStandby() {
    if (!findCameraDevice()) {
        publishState();
        // A build without the camera has nothing to turn on: it says so rather than send the user to a
        // switch that only answers the same.
        if (!isExtensionBundled()) return {false, "ext_unbundled", std::string(CameraBridgeTexts::unbundled)};
        return {false, "ext_missing", std::string(CameraBridgeTexts::extensionMissing)};
    }
    defaults_->setBool(userDisabledKey, false);
    const bool demanding = state_.withLock([](CameraStreamState& state) {
        state.standbyEnabled = true;
        state.userDisabled = false;
        return state.isDemandingVideo;
    });
    publishState();
    if (!demanding) return {true, "standby", std::nullopt};
    notifyDemand(true);
    return {true, "demanding", std::nullopt};
}

ServiceActionResult WirelessCameraBridge::setUserDisabled(bool disabled) {
    defaults_->setBool(userDisabledKey, disabled);
    if (!disabled) {
        state_.withLock([](CameraStreamState& state) { state.userDisabled = false; });
        diagnostics_->log(Logger::Level::notice, "User re-enabled wireless camera auto-wake");
        return enableStandby();
    }
    const bool demanding = state_.withLock([](CameraStreamState& state) {
        state.standbyEnabled = false;
        state.userDisabled = true;
        return state.isDemandingVideo;
    });
    if (demanding) notifyDemand(false);
    pauseForCurrentDemand();
    diagnostics_->log(Logger::Level::notice,
                      "User disabled wireless camera auto-wake; current session stopped");
    publishState();
    return {true, "disabled", std::nullopt};
}

void WirelessCameraBridge::pauseForCurrentDemand() {
    const bool demanding = state_.withLock([](CameraStreamState& state) {
        if (state.isDemandingVideo) state.pausedForCurrentDemand = true;
        return state.isDemandingVideo;
    });
    if (demanding) notifyDemand(false);
    streamQueue().async([this] { teardownStream(std::nullopt); });
}

void WirelessCameraBridge::handleDemand(bool active) {
    if (findCameraDevice()) {
        const bool enabled = state_.withLock([](CameraStreamState& state) {
            if (state.userDisabled || state.standbyEnabled) return false;
            state.standbyEnabled = true;
            return true;
        });
        if (enabled)
            diagnostics_->log(Logger::Level::notice,
                              "Darwin demand event arrived with standby off; auto-enabled standby");
    }
    auto [notify, listener] = state_.withLock([&](CameraStreamState& state) {
        state.isDemandingVideo = active;
        bool notify = false;
        if (active) {
            notify = state.standbyEnabled && !state.pausedForCurrentDemand;
        } else {
            state.pausedForCurrentDemand = false;
            notify = state.standbyEnabled;
        }
        return std::pair(notify, state.onCamDemandChanged);
    });
    publishState();
    if (notify && listener) listener(active);
}

void WirelessCameraBridge::openExtensionSettings(bool presentGuide) {
    if (!presentGuide) return;
    // The guide explains the one step the user takes (the administrator password); the listener
    // shows it on the main thread.
    auto guide = state_.withLock([](const CameraStreamState& state) { return state.onPresentSetupGuide; });
    if (guide) guide();
}

}  // namespace tavlin
