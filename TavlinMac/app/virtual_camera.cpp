#include "TavlinMac/app/virtual_camera.h"

#include "base/version.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "platform/ffmpeg/sws_pixel_transfer.h"

namespace tavlin {

namespace {

// The camera as the bridge sees it: present only while the loopback device is there for video
// programs to open. The extension's objects live in the program whatever the kernel has.
class LoopbackCameraDevices final : public platform::CameraDevices {
  public:
    LoopbackCameraDevices(std::shared_ptr<camhost::V4l2CameraHost> host,
                          std::shared_ptr<platform::CameraDevices> inner)
        : host_(std::move(host)), inner_(std::move(inner)) {}

    std::vector<platform::CameraDeviceInfo> devices() override {
        if (!host_->hasOutputDevice()) return {};
        return inner_->devices();
    }
    bool setSinkFormat(const std::string& uid, size_t stream, size_t format) override {
        return inner_->setSinkFormat(uid, stream, format);
    }
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string& uid, size_t stream) override {
        return inner_->sinkQueue(uid, stream);
    }
    std::optional<std::string> startStream(const std::string& uid, size_t stream) override {
        return inner_->startStream(uid, stream);
    }
    void stopStream(const std::string& uid, size_t stream) override { inner_->stopStream(uid, stream); }

  private:
    std::shared_ptr<camhost::V4l2CameraHost> host_;
    std::shared_ptr<platform::CameraDevices> inner_;
};

}  // namespace

VirtualCamera::VirtualCamera(std::shared_ptr<platform::PrivilegedRunner> runner)
    : host_(std::make_shared<camhost::V4l2CameraHost>(Clock::system())), runner_(std::move(runner)) {
    environment_ = std::make_unique<CameraExtensionEnvironment>(CameraExtensionEnvironment{
        *host_, *notifications_, std::make_shared<platform::SwsPixelTransfer>(), SinkFeeder::self(), {}});
    provider_ = std::make_unique<TavlinCameraProviderSource>(*environment_);
    host_->serve(provider_->provider());
    host_->rescan();
    devices_ =
        std::make_shared<LoopbackCameraDevices>(host_, std::make_shared<camhost::HostCameraDevices>(host_));
    std::weak_ptr<camhost::V4l2CameraHost> weak = host_;
    activator_ = std::make_shared<camhost::LoopbackActivator>(
        *runner_,
        [] {
            camhost::DeviceNodeOpener opener;
            return findLoopbackDevice({}, opener).has_value();
        },
        [weak] {
            if (auto host = weak.lock()) host->rescan();
        });
}

std::shared_ptr<WirelessCameraBridge> VirtualCamera::makeBridge(std::shared_ptr<UserDefaults> defaults) {
    WirelessCameraBridge::Dependencies dependencies;
    dependencies.devices = devices_;
    dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
    dependencies.notifications = notifications_;
    dependencies.extensions = activator_;
    dependencies.defaults = std::move(defaults);
    // The program always carries the camera (the loopback module comes from the system's packages).
    dependencies.bundledBuild = std::string(carriedCameraExtensionBuild);
    return WirelessCameraBridge::make(std::move(dependencies));
}

VirtualCamera::~VirtualCamera() {
    // The program's client goes before the camera it is connected to, and the host lets go of the
    // extension before the extension goes.
    devices_.reset();
    host_->detach();
}

}  // namespace tavlin
