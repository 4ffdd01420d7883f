#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/media/camera/camera_frame_feed.h"
#include "TavlinMac/media/camera/camera_stream_receiver.h"
#include "TavlinMac/media/camera/camera_sysext_delegate.h"
#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/transport/http/http_camera_stream.h"
#include "base/serial_queue.h"
#include "platform/notify_center.h"
#include "platform/system_extensions.h"
#include "platform/user_defaults.h"

namespace tavlin {

// The camera bridge: the phone's camera stream decoded into the virtual camera, the camera's demand
// reported to the phone while standby is on, the user's opt-out and pause, and the activation of
// the virtual camera with its one self-heal. All mutable state is one `CameraStreamState` behind one
// lock; callbacks are copied out under it and called after it is released.
class WirelessCameraBridge final : public CameraBridge,
                                   public CameraStreamSink,
                                   public std::enable_shared_from_this<WirelessCameraBridge> {
  public:
    static constexpr const char* userDisabledKey = "cv_wireless_cam_user_disabled_v1";
    static constexpr const char* activatedBuildKey = "cv_cam_ext_activated_build_v1";
    static constexpr const char* demandOnNotification = "com.oxenfold.tavlin.mac.camera.demand.on";
    static constexpr const char* demandOffNotification = "com.oxenfold.tavlin.mac.camera.demand.off";
    static constexpr const char* extensionIdentifier = "com.oxenfold.tavlin.mac.camera";

    // Waits of the activation, in seconds of the bridge's clock.
    static constexpr double deviceWaitSeconds = 1.2;
    static constexpr double selfHealPauseSeconds = 0.6;
    static constexpr double selfHealWaitSeconds = 2.2;
    static constexpr double devicePollSeconds = 0.15;

    struct Dependencies {
        std::shared_ptr<platform::CameraDevices> devices;
        std::shared_ptr<platform::VideoDecoder> decoder;
        // The camera's demand notifications.
        std::shared_ptr<platform::NotifyCenter> notifications;
        // Brings the virtual camera into being and removes it.
        std::shared_ptr<platform::SystemExtensions> extensions;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<Clock> clock;
        // The build of the virtual camera the program carries; none when it carries none.
        std::optional<std::string> bundledBuild;
        // Where the bridge's lines go (the system log when empty).
        CameraDiagnostics::Writer logWriter;
    };

    // Reads the opt-out and the device's state, and registers the demand observers.
    static std::shared_ptr<WirelessCameraBridge> make(Dependencies dependencies);
    ~WirelessCameraBridge() override;

    // CameraStreamSink
    void acceptStream(asio::ip::tcp::socket socket, std::string deviceID, CVSessionKey sessionKey,
                      std::vector<uint8_t> leftover) override;
    void endStreamOf(const std::string& deviceID) override;

    // WirelessCameraService
    bool isDemandingVideo() override;
    bool isStreamingVideo() override;
    StatusSnapshot refreshStatusSnapshot() override;

    // CameraBridge
    void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) override;
    void setOnCamDemandChanged(std::function<void(bool)> callback) override;
    void setOnPresentSetupGuide(std::function<void()> callback) override;
    void setOnActivationEnded(std::function<void(const ServiceActionResult&)> callback) override;
    void activateBundledExtensionIfNeeded() override;
    void activateExtension(bool forceReplace, ServiceActionDone done) override;
    void deactivateExtension(ServiceActionDone done) override;
    ServiceActionResult enableStandby() override;
    ServiceActionResult setUserDisabled(bool disabled) override;
    void pauseForCurrentDemand() override;
    bool isDevicePresent() override;
    void openExtensionSettings(bool presentGuide) override;

    bool isExtensionBundled() const { return bundledBuild_.has_value(); }
    const std::optional<std::string>& bundledExtensionBuild() const { return bundledBuild_; }

    // Ends the stream of that generation (the current one when none is given).
    void teardownStream(std::optional<uint64_t> generation);
    void publishState();
    // The demand event of the camera's notifications.
    void handleDemand(bool active);

    SerialQueue& streamQueue() { return receiver_->streamQueue(); }
    SerialQueue& sysextQueue() { return sysextQueue_; }
    // Waits until the activation work handed off so far has finished (tests, shutdown).
    void drainActivations() { activationQueue_.drain(); }
    CameraDiagnostics& diagnostics() { return *diagnostics_; }

  private:
    explicit WirelessCameraBridge(Dependencies dependencies);
    void start();

    std::optional<CameraSinkLocation> findCameraDevice() { return feed_->findCameraDevice(); }
    bool isDeviceRunningSomewhere(const CameraSinkLocation& device);
    void notifyDemand(bool active);

    // Hears "needs_approval" while the request it is about goes on.
    using EarlyAnswer = std::function<void(const ServiceActionResult&)>;

    // Activation: blocking, on the activation queue.
    ServiceActionResult runActivation(bool forceReplace);
    // The answer when no request is needed (device present, nothing carried, busy); else none, and
    // this call is now the activation under way.
    std::optional<ServiceActionResult> answerWithoutRequest(bool forceReplace);
    // Runs to the end of the activation; a prompt that keeps the user is told to `answerEarly`.
    ServiceActionResult continueActivation(const EarlyAnswer& answerEarly);
    // After the caller's answer: the end of an activation that made a request, told to the listener.
    void notifyActivationEnded(const ServiceActionResult& result);
    ServiceActionResult runDeactivation();
    ServiceActionResult submitActivationRequest(const EarlyAnswer& answerEarly);
    ServiceActionResult submitDeactivationRequest();
    // The request's first result; with `answerEarly`, a first "needs_approval" goes there and the
    // request's final result is returned once it has one.
    ServiceActionResult submit(const std::shared_ptr<CameraSysExtDelegate>& delegate, bool activation,
                               const EarlyAnswer& answerEarly);
    bool waitForDevice(double timeoutSeconds);
    void recordActivatedBuild();
    void handleNeedsApproval();
    void handleActivationComplete(bool completed);

    std::shared_ptr<platform::CameraDevices> devices_;
    std::shared_ptr<platform::NotifyCenter> notifications_;
    std::shared_ptr<platform::SystemExtensions> extensions_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<Clock> clock_;
    std::optional<std::string> bundledBuild_;
    std::shared_ptr<CameraDiagnostics> diagnostics_;

    Guarded<CameraStreamState> state_;
    std::unique_ptr<CameraFrameFeed> feed_;
    std::unique_ptr<CameraStreamReceiver> receiver_;
    // The requests themselves: the delegate's callbacks run here.
    SerialQueue sysextQueue_;
    // The activations and deactivations the callers wait for, one after another.
    SerialQueue activationQueue_;
    std::vector<std::unique_ptr<platform::NotifyCenter::Observation>> demandObservers_;
};

}  // namespace tavlin
