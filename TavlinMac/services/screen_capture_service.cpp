#include "TavlinMac/services/screen_capture_service.h"

namespace tavlin {

std::string ScreenCaptureError::description() const {
    switch (kind) {
        case Kind::captureFailed: return "截屏失败：" + detail;
        case Kind::cropFailed: return "裁剪失败：" + detail;
        case Kind::shotNotFound: return "这张截图已经过期了，请重新截屏";
        // No permission stands in the way here: the X display itself could not be read.
        case Kind::capturePermissionDenied:
            return "截屏失败：无法读取这台电脑的 X11 显示画面，塔林触控板需要 X11（Xorg）会话";
        case Kind::invalidImage: return "无法解析图片数据";
        case Kind::storeFailed:
            return "截屏失败：已读取这台电脑的 X11 显示画面，但无法保存这张截图（" + detail + "）";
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
