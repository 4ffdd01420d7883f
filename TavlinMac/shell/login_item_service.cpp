#include "TavlinMac/shell/login_item_service.h"

#include "kit/track_config.h"

namespace tavlin {

std::string LoginItemError::word() const {
    if (auto* failed = std::get_if<registrationFailed>(&reason))
        return failed->enabling ? writeFailedWord : removeFailedWord;
    return requiresApprovalWord;
}

std::string LoginItemError::description() const {
    const std::string& name = TLTrackConfig::current().displayNameZh;
    if (auto* failed = std::get_if<registrationFailed>(&reason))
        return (failed->enabling ? "无法写入" : "无法移除") + name + "的自动启动项：" + failed->detail;
    // The autostart entry is the only switch here; a desktop that skips it is set in its own settings.
    return name + "的自动启动项已添加，但桌面没有启用它。请在桌面的自动启动设置中允许" + name + "。";
}

ServiceActionResult LoginItemError::asResult() const {
    const auto* failed = std::get_if<registrationFailed>(&reason);
    return {false, word(), description(), failed ? std::optional<std::string>(failed->detail) : std::nullopt};
}

SystemLoginItemService::SystemLoginItemService(std::shared_ptr<LoginItems> items)
    : items_(std::move(items)) {}

int SystemLoginItemService::status() {
    return items_->status();
}

std::optional<LoginItemError> SystemLoginItemService::setEnabled(bool enabled) {
    if (enabled) {
        if (status() == LoginItems::enabled) return std::nullopt;
        const auto failure = items_->registerMainApp();
        // Registered but waiting for the user's approval is not a success.
        if (status() == LoginItems::requiresApproval)
            return LoginItemError{LoginItemError::requiresApproval{}};
        if (failure) return LoginItemError{LoginItemError::registrationFailed{*failure, true}};
        return std::nullopt;
    }
    if (status() == LoginItems::notRegistered) return std::nullopt;
    const auto failure = items_->unregisterMainApp();
    // A failure that still leaves the item unregistered changed nothing the user cares about.
    if (!failure || status() == LoginItems::notRegistered) return std::nullopt;
    return LoginItemError{LoginItemError::registrationFailed{*failure, false}};
}

std::optional<ServiceActionResult> SystemLoginItemService::setEnabledReturningFailure(bool enabled) {
    if (auto error = setEnabled(enabled)) return error->asResult();
    return std::nullopt;
}

}  // namespace tavlin
