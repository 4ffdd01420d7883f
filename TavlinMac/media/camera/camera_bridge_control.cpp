#include "TavlinMac/media/camera/camera_bridge_control.h"

#include <future>

namespace tavlin {

namespace {

BridgeResult outcomeOf(const ServiceActionResult& result) {
    return {result.ok, result.message, result.error};
}

class CameraBridgeControl final : public MediaBridgeControl {
  public:
    CameraBridgeControl(std::shared_ptr<MediaBridgeControl> mic, std::shared_ptr<CameraBridge> camera)
        : mic_(std::move(mic)), camera_(std::move(camera)) {}

    BridgeResult micEnableStandby() override { return mic_->micEnableStandby(); }
    BridgeResult micStop() override { return mic_->micStop(); }
    BridgeResult micStatus() override { return mic_->micStatus(); }
    BridgeResult micInstall() override { return mic_->micInstall(); }
    BridgeResult micStartSiri() override { return mic_->micStartSiri(); }
    void micEndSiriIfIdle() override { mic_->micEndSiriIfIdle(); }
    bool micDriverNeedsUpdate() override { return mic_->micDriverNeedsUpdate(); }

    BridgeResult camEnableStandby() override { return outcomeOf(camera_->enableStandby()); }
    BridgeResult camSetUserDisabled() override { return outcomeOf(camera_->setUserDisabled(true)); }
    BridgeResult camPauseForCurrentDemand() override {
        camera_->pauseForCurrentDemand();
        return {true, std::nullopt, std::nullopt};
    }
    BridgeResult camStatus() override {
        const auto snapshot = camera_->refreshStatusSnapshot();
        return {snapshot.extensionLoaded, std::string(snapshot.statusCode()), std::nullopt};
    }
    BridgeResult camInstall() override {
        // Route handlers run on the router's pool, so waiting here holds no one else; an
        // administrator prompt left open is answered as "needs_approval" within a moment.
        auto promise = std::make_shared<std::promise<ServiceActionResult>>();
        auto future = promise->get_future();
        camera_->activateExtension(
            false, [promise](ServiceActionResult result) { promise->set_value(std::move(result)); });
        return outcomeOf(future.get());
    }

  private:
    std::shared_ptr<MediaBridgeControl> mic_;
    std::shared_ptr<CameraBridge> camera_;
};

}  // namespace

std::shared_ptr<MediaBridgeControl> withCameraBridge(std::shared_ptr<MediaBridgeControl> micHalf,
                                                     std::shared_ptr<CameraBridge> camera) {
    if (!camera) return micHalf;
    return std::make_shared<CameraBridgeControl>(std::move(micHalf), std::move(camera));
}

}  // namespace tavlin
