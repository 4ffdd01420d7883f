#include "TavlinMac/shell/login_item_service.h"

#include "kit/track_config.h"

namespace tavlin {

std::string LoginItemError::description() const {
    if (auto* failed = std::get_if<registrationFailed>(&reason))
        return "无法修改开机自启（应用需位于 /Applications 且已签名）：" + failed->detail;
    return "请在「系统设置 → 通用 → 登录项」中允许 " + TLTrackConfig::current().displayNameZh + " 自动启动。";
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
        if (failure) return LoginItemError{LoginItemError::registrationFailed{*failure}};
        return std::nullopt;
    }
    if (status() == LoginItems::notRegistered) return std::nullopt;
    const auto failure = items_->unregisterMainApp();
    // A failure that still leaves the item unregistered changed nothing the user cares about.
    if (!failure || status() == LoginItems::notRegistered) return std::nullopt;
    return LoginItemError{LoginItemError::registrationFailed{*failure}};
}

std::optional<std::string> SystemLoginItemService::setEnabledReturningMessage(bool enabled) {
    if (auto error = setEnabled(enabled)) return error->description();
    return std::nullopt;
}

}  // namespace tavlin
