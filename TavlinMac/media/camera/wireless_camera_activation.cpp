// Bringing the virtual camera into being: the request, the wait for the device and the one
// self-heal. Callers get their result through `done`; the blocking work runs on the activation
// queue and the requests themselves on the sysext queue, where their delegate hears of them.
#include <future>

#include "TavlinMac/media/camera/wireless_camera_bridge.h"

namespace tavlin {

namespace {

std::string boolWord(bool value) {
    return value ? "1" : "0";
}

}  // namespace

void WirelessCameraBridge::activateBundledExtensionIfNeeded() {
    activationQueue_.async([this] {
        if (!bundledBuild_) return;
        // The first activation asks for an administrator password: it waits until the user or the
        // phone asks for the camera. Only a build recorded earlier is brought up to date here.
        const auto stored = defaults_->string(activatedBuildKey);
        if (!stored || *stored == *bundledBuild_) return;
        if (findCameraDevice()) {
            diagnostics_->log(Logger::Level::notice,
                              "Camera build " + *bundledBuild_ + " differs from " + *stored +
                                  ", the build set up last; the v4l2loopback video device is there, so "
                                  "it is not set up again");
            return;
        }
        diagnostics_->log(Logger::Level::notice,
                          "Setting up the v4l2loopback video device for camera build " + *bundledBuild_ +
                              " (previous: " + *stored + ")");
        const auto result = runActivation(false);
        if (result.ok) defaults_->setString(activatedBuildKey, *bundledBuild_);
    });
}

void WirelessCameraBridge::activateExtension(bool forceReplace, ServiceActionDone done) {
    // What needs no request is answered at once, "busy" included.
    if (auto answer = answerWithoutRequest(forceReplace)) {
        if (done) done(std::move(*answer));
        return;
    }
    activationQueue_.async([this, done = std::move(done)] {
        // A caller that hears "needs_approval" does not wait for the administrator; the activation
        // goes on, and its end reaches the caller through the published state.
        bool answered = false;
        auto result = continueActivation([&](const ServiceActionResult& early) {
            if (answered) return;
            answered = true;
            if (done) done(early);
        });
        if (!answered && done) done(result);
        notifyActivationEnded(result);
    });
}

ServiceActionResult WirelessCameraBridge::runActivation(bool forceReplace) {
    if (auto answer = answerWithoutRequest(forceReplace)) return std::move(*answer);
    auto result = continueActivation([](const ServiceActionResult&) {});
    notifyActivationEnded(result);
    return result;
}

void WirelessCameraBridge::notifyActivationEnded(const ServiceActionResult& result) {
    auto listener = state_.withLock([](const CameraStreamState& state) { return state.onActivationEnded; });
    if (listener) listener(result);
}

std::optional<ServiceActionResult> WirelessCameraBridge::answerWithoutRequest(bool forceReplace) {
    if (findCameraDevice()) {
        if (forceReplace)
            diagnostics_->log(Logger::Level::notice,
                              "Ignoring forceReplace: the v4l2loopback video device is there and is not "
                              "set up again");
        recordActivatedBuild();
        publishState();
        return ServiceActionResult{true, "ready", std::nullopt};
    }
    if (!isExtensionBundled()) {
        publishState();
        return ServiceActionResult{false, "ext_unbundled", std::string(CameraBridgeTexts::unbundled)};
    }
    // A request still waiting for the user (its caller already heard "needs_approval") keeps the
    // activator busy too: a second request would only queue up behind the first one's prompt.
    const bool busy = state_.withLock([](CameraStreamState& state) {
        if (state.isActivatingExtension || state.activeSysExtDelegate) return true;
        state.isActivatingExtension = true;
        return false;
    });
    if (busy) return ServiceActionResult{false, "busy", std::nullopt};
    return std::nullopt;
}

ServiceActionResult WirelessCameraBridge::continueActivation(const EarlyAnswer& answerEarly) {
    const auto finished = [this](ServiceActionResult result) {
        publishState();
        state_.withLock([](CameraStreamState& state) { state.isActivatingExtension = false; });
        return result;
    };
    diagnostics_->log(
        Logger::Level::notice,
        std::string("Running the v4l2loopback setup through pkexec for ") + extensionIdentifier);
    auto first = submitActivationRequest(answerEarly);
    if (!first.ok) return finished(std::move(first));
    if (waitForDevice(deviceWaitSeconds)) {
        recordActivatedBuild();
        return finished(std::move(first));
    }

    diagnostics_->log(
        Logger::Level::error,
        "The v4l2loopback setup finished but the Tavlin Camera video device did not appear within 1.2s. "
        "Removing it and setting it up once more.");
    const auto deactivated = submitDeactivationRequest();
    diagnostics_->log(
        Logger::Level::notice,
        "Self-heal deactivation finished ok=" + boolWord(deactivated.ok) + " message=" + deactivated.message);
    clock_->sleep(selfHealPauseSeconds);
    auto second = submitActivationRequest(answerEarly);
    if (second.ok && waitForDevice(selfHealWaitSeconds)) {
        diagnostics_->log(Logger::Level::notice,
                          "Camera self-heal succeeded; the Tavlin Camera video device is available again");
        recordActivatedBuild();
        return finished(std::move(second));
    }
    diagnostics_->log(Logger::Level::error, "Camera self-heal failed (ok=" + boolWord(second.ok) +
                                                ", message=" + second.message +
                                                "); the administrator password may have been refused, or the "
                                                "v4l2loopback module may need a reboot to load");
    second.ok = false;
    // Without the device the answer is never "ready".
    if (second.message == "ready") second.message = "device_missing";
    if (!second.error) second.error = CameraBridgeTexts::selfHealFailed;
    return finished(std::move(second));
}

void WirelessCameraBridge::deactivateExtension(ServiceActionDone done) {
    activationQueue_.async([this, done = std::move(done)] {
        auto result = runDeactivation();
        if (done) done(std::move(result));
    });
}

ServiceActionResult WirelessCameraBridge::runDeactivation() {
    const bool demanding = state_.withLock([](CameraStreamState& state) {
        state.standbyEnabled = false;
        return state.isDemandingVideo;
    });
    if (demanding) notifyDemand(false);
    publishState();
    pauseForCurrentDemand();
    auto result = submitDeactivationRequest();
    state_.withLock([](CameraStreamState& state) { state.needsUserApproval = false; });
    publishState();
    return result;
}

ServiceActionResult WirelessCameraBridge::submitActivationRequest(const EarlyAnswer& answerEarly) {
    auto delegate = std::make_shared<CameraSysExtDelegate>(
        [this] { handleNeedsApproval(); }, [this](bool completed) { handleActivationComplete(completed); },
        diagnostics_);
    return submit(delegate, true, answerEarly);
}

ServiceActionResult WirelessCameraBridge::submitDeactivationRequest() {
    auto delegate = std::make_shared<CameraSysExtDelegate>(
        nullptr,
        [this](bool) {
            state_.withLock([](CameraStreamState& state) { state.activeSysExtDelegate.reset(); });
        },
        diagnostics_);
    return submit(delegate, false, nullptr);
}

ServiceActionResult WirelessCameraBridge::submit(const std::shared_ptr<CameraSysExtDelegate>& delegate,
                                                 bool activation, const EarlyAnswer& answerEarly) {
    state_.withLock([&](CameraStreamState& state) { state.activeSysExtDelegate = delegate; });
    auto first = std::make_shared<std::promise<ServiceActionResult>>();
    auto firstResult = first->get_future();
    auto last = std::make_shared<std::promise<ServiceActionResult>>();
    auto lastResult = last->get_future();
    delegate->setOnFinish([first](ServiceActionResult result) { first->set_value(std::move(result)); });
    // The delegate is held here until it has delivered, whatever replaces it in the state.
    sysextQueue_.async([this, delegate, activation, last] {
        if (!extensions_) {
            last->set_value(delegate->didFailWithError(platform::systemExtensionErrorDomain,
                                                        platform::extensionNotFoundCode, "no activator"));
            return;
        }
        const auto result = activation
                                ? extensions_->activate([delegate] { delegate->requestNeedsUserApproval(); })
                                : extensions_->deactivate();
        if (result.ok)
            last->set_value(delegate->didFinishWithResult(
                result.afterRestart ? CameraSysExtDelegate::willCompleteAfterReboot
                                    : CameraSysExtDelegate::completed));
        else
            last->set_value(
                delegate->didFailWithError(result.domain, result.code, result.message, result.reason));
    });
    auto result = firstResult.get();
    if (result.message != "needs_approval" || !answerEarly) return result;
    answerEarly(result);
    return lastResult.get();
}

bool WirelessCameraBridge::waitForDevice(double timeoutSeconds) {
    if (findCameraDevice()) return true;
    const double deadline = clock_->monotonic() + timeoutSeconds;
    while (clock_->monotonic() < deadline) {
        clock_->sleep(devicePollSeconds);
        if (devices_) devices_->lookAgain();
        if (findCameraDevice()) return true;
    }
    if (devices_) devices_->lookAgain();
    return findCameraDevice().has_value();
}

void WirelessCameraBridge::recordActivatedBuild() {
    state_.withLock([](CameraStreamState& state) {
        state.needsUserApproval = false;
        if (!state.userDisabled) state.standbyEnabled = true;
    });
    if (bundledBuild_) defaults_->setString(activatedBuildKey, *bundledBuild_);
}

void WirelessCameraBridge::handleNeedsApproval() {
    diagnostics_->log(Logger::Level::notice,
                      "Camera setup is waiting for the administrator password pkexec asks for");
    state_.withLock([](CameraStreamState& state) { state.needsUserApproval = true; });
    publishState();
    openExtensionSettings(true);
}

void WirelessCameraBridge::handleActivationComplete(bool) {
    // Whatever the request's end, the administrator's prompt it waited at has closed.
    state_.withLock([&](CameraStreamState& state) {
        state.activeSysExtDelegate.reset();
        state.needsUserApproval = false;
    });
    publishState();
}

}  // namespace tavlin
