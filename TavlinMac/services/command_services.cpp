#include "TavlinMac/services/command_services.h"

#include <future>
#include <utility>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/services/wireless_mic_service.h"

namespace tavlin {

namespace {

BridgeResult bridgeResult(const ServiceActionResult& result) {
    return {result.ok, result.message, result.error};
}

// The microphone's half reaches the bridge when the service is one; the camera's answers "unsupported"
// until its bridge takes actions.
class StandInMediaBridges final : public MediaBridgeControl {
  public:
    explicit StandInMediaBridges(std::shared_ptr<WirelessMicService> mic)
        : mic_(std::move(mic)), micBridge_(std::dynamic_pointer_cast<MicBridge>(mic_)) {}

    BridgeResult micEnableStandby() override {
        if (!micBridge_) return BridgeResult::unsupported();
        return bridgeResult(micBridge_->enableStandby());
    }
    BridgeResult micStop() override {
        if (!micBridge_) return BridgeResult::unsupported();
        micBridge_->stop(true);
        return {true, std::string("stopped"), std::nullopt};
    }
    BridgeResult micStatus() override {
        if (!mic_) return BridgeResult::unsupported();
        const WirelessMicService::StatusSnapshot snapshot = mic_->statusSnapshot();
        return {snapshot.driverLoaded && !snapshot.driverNeedsUpdate, std::string(snapshot.statusCode()),
                std::nullopt};
    }
    BridgeResult micInstall() override {
        if (!micBridge_) return BridgeResult::unsupported();
        // The installation ends by itself within its polls' bound; the caller waits for its answer.
        auto promise = std::make_shared<std::promise<ServiceActionResult>>();
        auto answer = promise->get_future();
        micBridge_->installEmbeddedDriver([promise](ServiceActionResult result) { promise->set_value(result); });
        return bridgeResult(answer.get());
    }
    BridgeResult micStartSiri() override {
        if (!micBridge_) return BridgeResult::unsupported();
        return bridgeResult(micBridge_->startSiriMic());
    }
    void micEndSiriIfIdle() override {
        if (mic_) mic_->endSiriMicIfIdle();
    }
    bool micDriverNeedsUpdate() override { return mic_ && mic_->statusSnapshot().driverNeedsUpdate; }
    BridgeResult camEnableStandby() override { return BridgeResult::unsupported(); }
    BridgeResult camSetUserDisabled() override { return BridgeResult::unsupported(); }
    BridgeResult camPauseForCurrentDemand() override { return BridgeResult::unsupported(); }
    BridgeResult camStatus() override { return BridgeResult::unsupported(); }
    BridgeResult camInstall() override { return BridgeResult::unsupported(); }

  private:
    std::shared_ptr<WirelessMicService> mic_;
    std::shared_ptr<MicBridge> micBridge_;
};

}  // namespace

SystemActionOutcome UnsupportedSystemInterface::missionControl() { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::appExpose() { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::showDesktop() { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::openApps() { return SystemActionOutcome::unsupported(); }
std::optional<bool> UnsupportedSystemInterface::toggleStageManager() { return std::nullopt; }
SystemActionOutcome UnsupportedSystemInterface::controlCenter() { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::notificationCenterShow() {
    return SystemActionOutcome::unsupported();
}
SystemActionOutcome UnsupportedSystemInterface::notificationCenterHide() {
    return SystemActionOutcome::unsupported();
}
SystemActionOutcome UnsupportedSystemInterface::openSiri() { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::switchSpace(int, int) { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::appSwitch(int) { return SystemActionOutcome::unsupported(); }
SystemActionOutcome UnsupportedSystemInterface::windowTile(const std::string&) {
    return SystemActionOutcome::unsupported();
}
SystemActionOutcome UnsupportedSystemInterface::windowControl(WindowControlAction) {
    return SystemActionOutcome::unsupported();
}
SystemActionOutcome UnsupportedSystemInterface::closeAllVisibleWindows() {
    return SystemActionOutcome::unsupported();
}
WindowGrabOutcome UnsupportedSystemInterface::winBegin() {
    WindowGrabOutcome grab;
    grab.errorCode = std::string(unsupportedActionError);
    return grab;
}
SystemActionOutcome UnsupportedSystemInterface::winDrag(double, double, double) {
    return SystemActionOutcome::unsupported();
}
SystemActionOutcome UnsupportedSystemInterface::winResize(double, double) {
    return SystemActionOutcome::unsupported();
}
SystemActionOutcome UnsupportedSystemInterface::winEnd() { return SystemActionOutcome::unsupported(); }
std::optional<int> UnsupportedSystemInterface::missionControlOverlayState() { return std::nullopt; }

namespace {

// Panels, spaces and switching from one implementation, the window actions from another.
class SplitSystemInterface final : public SystemInterfaceActions {
  public:
    SplitSystemInterface(std::shared_ptr<SystemInterfaceActions> system,
                         std::shared_ptr<SystemInterfaceActions> windows)
        : system_(std::move(system)), windows_(std::move(windows)) {}

    SystemActionOutcome missionControl() override { return system_->missionControl(); }
    SystemActionOutcome appExpose() override { return system_->appExpose(); }
    SystemActionOutcome showDesktop() override { return system_->showDesktop(); }
    SystemActionOutcome openApps() override { return system_->openApps(); }
    std::optional<bool> toggleStageManager() override { return system_->toggleStageManager(); }
    SystemActionOutcome controlCenter() override { return system_->controlCenter(); }
    SystemActionOutcome notificationCenterShow() override { return system_->notificationCenterShow(); }
    SystemActionOutcome notificationCenterHide() override { return system_->notificationCenterHide(); }
    SystemActionOutcome openSiri() override { return system_->openSiri(); }
    SystemActionOutcome switchSpace(int direction, int steps) override {
        return system_->switchSpace(direction, steps);
    }
    SystemActionOutcome appSwitch(int direction) override { return system_->appSwitch(direction); }
    std::optional<int> missionControlOverlayState() override { return system_->missionControlOverlayState(); }

    SystemActionOutcome windowTile(const std::string& mode) override { return windows_->windowTile(mode); }
    SystemActionOutcome windowControl(WindowControlAction action) override {
        return windows_->windowControl(action);
    }
    SystemActionOutcome closeAllVisibleWindows() override { return windows_->closeAllVisibleWindows(); }
    WindowGrabOutcome winBegin() override { return windows_->winBegin(); }
    SystemActionOutcome winDrag(double dx, double dy, double scale) override {
        return windows_->winDrag(dx, dy, scale);
    }
    SystemActionOutcome winResize(double dw, double dh) override { return windows_->winResize(dw, dh); }
    SystemActionOutcome winEnd() override { return windows_->winEnd(); }

  private:
    std::shared_ptr<SystemInterfaceActions> system_;
    std::shared_ptr<SystemInterfaceActions> windows_;
};

}  // namespace

std::shared_ptr<SystemInterfaceActions> makeUnsupportedSystemInterface() {
    return std::make_shared<UnsupportedSystemInterface>();
}

std::shared_ptr<SystemInterfaceActions> makeSplitSystemInterface(std::shared_ptr<SystemInterfaceActions> system,
                                                                 std::shared_ptr<SystemInterfaceActions> windows) {
    if (!system) system = makeUnsupportedSystemInterface();
    if (!windows) windows = makeUnsupportedSystemInterface();
    return std::make_shared<SplitSystemInterface>(std::move(system), std::move(windows));
}

std::shared_ptr<MediaBridgeControl> makeStandInMediaBridges(std::shared_ptr<WirelessMicService> mic) {
    return std::make_shared<StandInMediaBridges>(std::move(mic));
}

}  // namespace tavlin
