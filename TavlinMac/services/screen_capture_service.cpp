#include "TavlinMac/services/screen_capture_service.h"

namespace tavlin {

std::string ScreenCaptureError::description() const {
    switch (kind) {
        case Kind::captureFailed: return "截屏失败：" + detail;
        case Kind::cropFailed: return "裁剪失败：" + detail;
        case Kind::shotNotFound: return "这张截图已经过期了，请重新截屏";
        case Kind::capturePermissionDenied: return "截屏失败，请检查辅助功能或屏幕录制权限";
        case Kind::invalidImage: return "无法解析图片数据";
    }
    return "截屏失败：" + detail;
}

void ScreenCaptureService::capture(CaptureRequest, std::function<void(CaptureResult)> completion) {
    if (!completion) return;
    CaptureResult result;
    result.via = "sck";
    result.error = ScreenCaptureError::captureFailed("no capture").description();
    completion(std::move(result));
}

}  // namespace tavlin
