#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TavlinMac/media/camera/camera_diagnostics.h"
#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

// User texts of the camera bridge's action results. The camera is a v4l2loopback video device that
// Tavlin adds and removes as administrator, from the Privacy page on the computer.
namespace CameraBridgeTexts {
inline constexpr const char* extensionMissing =
    "尚未开启 Tavlin Camera：请在这台电脑上打开塔林触控板的「隐私」页，开启「手机摄像头」，并输入管理员密码";
inline constexpr const char* unbundled = "这个塔林触控板构建未包含 Tavlin Camera，请使用正式发布版构建";
// The camera waits for an administrator's password at the computer's own prompt.
inline constexpr const char* needsApproval = "需要管理员在这台电脑上授权，才能启用 Tavlin Camera";
inline constexpr const char* reboot = "需要重启这台电脑，Tavlin Camera 才会出现";
inline constexpr const char* notFound =
    "这个塔林触控板构建无法添加 Tavlin Camera 视频设备，请使用正式发布版构建";
// The script added the device, yet its node does not open for us.
inline constexpr const char* selfHealFailed =
    "已添加 Tavlin Camera 视频设备，但塔林触控板无法打开它（/dev/video*）；请确认当前用户可以读写该设备，"
    "然后在这台电脑上打开塔林触控板的「隐私」页，重新开启「手机摄像头」";
}  // namespace CameraBridgeTexts

// Follows one activation or deactivation request and delivers exactly one result to the caller
// waiting for it: the first of its callbacks to produce one. The later callbacks still update the
// bridge's state through `onNeedsApproval` and `onTerminalComplete`.
class CameraSysExtDelegate {
  public:
    // Results of a finished request.
    static constexpr int64_t completed = 0;
    static constexpr int64_t willCompleteAfterReboot = 1;

    CameraSysExtDelegate(std::function<void()> onNeedsApproval, std::function<void(bool)> onTerminalComplete,
                         std::shared_ptr<CameraDiagnostics> diagnostics);

    // Where the one result goes; set when the request is submitted.
    void setOnFinish(std::function<void(ServiceActionResult)> onFinish);
    void finish(ServiceActionResult result);

    void requestNeedsUserApproval();
    // Each returns the request's outcome as it made it (delivered only when it is the first).
    ServiceActionResult didFinishWithResult(int64_t result);
    // `reason` is the activator's word for how it ended (empty when it has none).
    ServiceActionResult didFailWithError(const std::string& domain, int64_t code,
                                         const std::string& description, const std::string& reason = {});

  private:
    struct Finish {
        bool delivered = false;
        std::function<void(ServiceActionResult)> onFinish;
    };

    std::function<void()> onNeedsApproval_;
    std::function<void(bool)> onTerminalComplete_;
    std::shared_ptr<CameraDiagnostics> diagnostics_;
    Guarded<Finish> finish_;
};

}  // namespace tavlin
