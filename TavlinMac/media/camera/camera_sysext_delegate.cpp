#include "TavlinMac/media/camera/camera_sysext_delegate.h"

#include "platform/system_extensions.h"

namespace tavlin {

CameraSysExtDelegate::CameraSysExtDelegate(std::function<void()> onNeedsApproval,
                                           std::function<void(bool)> onTerminalComplete,
                                           std::shared_ptr<CameraDiagnostics> diagnostics)
    : onNeedsApproval_(std::move(onNeedsApproval)),
      onTerminalComplete_(std::move(onTerminalComplete)),
      diagnostics_(std::move(diagnostics)) {}

void CameraSysExtDelegate::setOnFinish(std::function<void(ServiceActionResult)> onFinish) {
    finish_.withLock([&](Finish& finish) { finish.onFinish = std::move(onFinish); });
}

void CameraSysExtDelegate::finish(ServiceActionResult result) {
    auto onFinish = finish_.withLock([](Finish& finish) -> std::function<void(ServiceActionResult)> {
        if (finish.delivered) return nullptr;
        finish.delivered = true;
        return std::move(finish.onFinish);
    });
    if (onFinish) onFinish(std::move(result));
}

void CameraSysExtDelegate::requestNeedsUserApproval() {
    if (onNeedsApproval_) onNeedsApproval_();
    finish({false, "needs_approval", CameraBridgeTexts::needsApproval});
}

ServiceActionResult CameraSysExtDelegate::didFinishWithResult(int64_t result) {
    diagnostics_->log(Logger::Level::notice,
                      "v4l2loopback script run through pkexec finished: result " + std::to_string(result));
    ServiceActionResult outcome{true, "ready", std::nullopt};
    if (result == willCompleteAfterReboot) outcome = {false, "reboot_required", CameraBridgeTexts::reboot};
    if (onTerminalComplete_) onTerminalComplete_(result == completed);
    finish(outcome);
    return outcome;
}

ServiceActionResult CameraSysExtDelegate::didFailWithError(const std::string& domain, int64_t code,
                                                           const std::string& description,
                                                           const std::string& reason) {
    diagnostics_->log(Logger::Level::error, "v4l2loopback script run through pkexec failed domain=" + domain +
                                                " code=" + std::to_string(code) + " desc=" + description);
    const bool notFound =
        domain == platform::systemExtensionErrorDomain && code == platform::extensionNotFoundCode;
    const std::string text = notFound ? std::string(CameraBridgeTexts::notFound)
                                      : description + " (" + domain + ":" + std::to_string(code) + ")";
    if (onTerminalComplete_) onTerminalComplete_(false);
    // A phone hears "failed" as ever; the desktop says why by the finer word.
    ServiceActionResult outcome{false, "failed", text};
    if (!reason.empty()) outcome.reason = reason;
    if (notFound && reason.empty()) outcome.reason = unavailableWord;
    if (reason == "script_failed" && code > 0) outcome.detail = std::to_string(code);
    finish(outcome);
    return outcome;
}

}  // namespace tavlin
