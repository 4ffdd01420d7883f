#include "TavlinMac/api/command_services.h"

#include <utility>

#include "TavlinMac/transport/server/services/wireless_mic_service.h"

namespace tavlin {

namespace {

class UnsupportedSystemInterface final : public SystemInterfaceActions {
  public:
    SystemActionOutcome missionControl() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome appExpose() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome showDesktop() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome openApps() override { return SystemActionOutcome::unsupported(); }
    std::optional<bool> toggleStageManager() override { return std::nullopt; }
    SystemActionOutcome controlCenter() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome notificationCenterShow() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome notificationCenterHide() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome openSiri() override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome switchSpace(int, int) override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome appSwitch(int) override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome windowTile(const std::string&) override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome windowControl(WindowControlAction) override {
        return SystemActionOutcome::unsupported();
    }
    SystemActionOutcome closeAllVisibleWindows() override { return SystemActionOutcome::unsupported(); }
    WindowGrabOutcome winBegin() override {
        WindowGrabOutcome grab;
        grab.errorCode = std::string(unsupportedActionError);
        return grab;
    }
    SystemActionOutcome winDrag(double, double, double) override {
        return SystemActionOutcome::unsupported();
    }
    SystemActionOutcome winResize(double, double) override { return SystemActionOutcome::unsupported(); }
    SystemActionOutcome winEnd() override { return SystemActionOutcome::unsupported(); }
    std::optional<int> missionControlOverlayState() override { return std::nullopt; }
};

class StandInMediaBridges final : public MediaBridgeControl {
  public:
    explicit StandInMediaBridges(std::shared_ptr<WirelessMicService> mic) : mic_(std::move(mic)) {}

    BridgeResult micEnableStandby() override { return BridgeResult::unsupported(); }
    BridgeResult micStop() override { return BridgeResult::unsupported(); }
    BridgeResult micStatus() override {
        if (!mic_) return BridgeResult::unsupported();
        const WirelessMicService::StatusSnapshot snapshot = mic_->statusSnapshot();
        return {snapshot.driverLoaded && !snapshot.driverNeedsUpdate, std::string(snapshot.statusCode()),
                std::nullopt};
    }
    BridgeResult micInstall() override { return BridgeResult::unsupported(); }
    BridgeResult micStartSiri() override { return BridgeResult::unsupported(); }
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
};

}  // namespace

std::shared_ptr<SystemInterfaceActions> makeUnsupportedSystemInterface() {
    return std::make_shared<UnsupportedSystemInterface>();
}

std::shared_ptr<MediaBridgeControl> makeStandInMediaBridges(std::shared_ptr<WirelessMicService> mic) {
    return std::make_shared<StandInMediaBridges>(std::move(mic));
}

}  // namespace tavlin
