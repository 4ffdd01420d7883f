#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TavlinMac/media/camera/camera_diagnostics.h"
#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

// User texts of the camera bridge's action results.
namespace CameraBridgeTexts {
inline constexpr const char* extensionMissing = "尚未在「系统设置」启用 Tavlin Camera 相机扩展";
inline constexpr const char* unbundled = "应用包内未包含 Tavlin Camera 系统扩展，请使用正式发布版构建";
// The camera waits for an administrator's password at the computer's own prompt.
inline constexpr const char* needsApproval = "需要管理员在这台电脑上授权，才能启用 Tavlin Camera";
inline constexpr const char* reboot = "需要重启 Mac 完成系统扩展生效";
inline constexpr const char* notFound =
    "请在「系统设置 → 通用 → 登录项与扩展 → 相机扩展」开启 Tavlin "
    "Camera，并确认应用已放在「应用程序」且通过签名校验";
inline constexpr const char* selfHealFailed =
    "相机扩展已报告完成，但系统未加载设备；请在「系统设置 → 通用 → 登录项与扩展 → 相机扩展」检查 Tavlin "
    "Camera，或重启 Mac 后重试";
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
    ServiceActionResult didFailWithError(const std::string& domain, int64_t code, const std::string& description);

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
