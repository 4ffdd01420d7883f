#include "TavlinMac/app/virtual_camera.h"

#include "base/version.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "platform/ffmpeg/sws_pixel_transfer.h"

namespace tavlin {

VirtualCamera::VirtualCamera(std::shared_ptr<platform::PrivilegedRunner> runner)
    : host_(std::make_shared<camhost::V4l2CameraHost>(Clock::system())), runner_(std::move(runner)) {
    environment_ = std::make_unique<CameraExtensionEnvironment>(CameraExtensionEnvironment{
        *host_, *notifications_, std::make_shared<platform::SwsPixelTransfer>(), SinkFeeder::self(), {}});
    provider_ = std::make_unique<TavlinCameraProviderSource>(*environment_);
    host_->serve(provider_->provider());
    host_->rescan();
    devices_ = std::make_shared<camhost::LoopbackCameraDevices>(
        host_, std::make_shared<camhost::HostCameraDevices>(host_));
    std::weak_ptr<camhost::V4l2CameraHost> weak = host_;
    camhost::LoopbackActivatorOptions options;
    options.release = [weak] {
        if (auto host = weak.lock()) host->release();
    };
    activator_ = std::make_shared<camhost::LoopbackActivator>(
        *runner_,
        [] {
            camhost::DeviceNodeOpener opener;
            return findLoopbackDevice({}, opener).has_value();
        },
        [weak] {
            if (auto host = weak.lock()) host->rescan();
        },
        std::move(options));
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
