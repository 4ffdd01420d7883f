#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TavlinMac/services/coordinator_services.h"
#include "platform/login_items.h"

namespace tavlin {

// Why launching at login could not be switched. The desktop shows it by its word in the language
// chosen there; the description is the service's own text.
struct LoginItemError {
    static constexpr const char* writeFailedWord = "autostart_write_failed";
    static constexpr const char* removeFailedWord = "autostart_remove_failed";
    static constexpr const char* requiresApprovalWord = "autostart_requires_approval";

    struct registrationFailed {
        std::string detail;  // the system's text: what could not be written or removed, and why
        bool enabling = true;
    };
    struct requiresApproval {};

    std::variant<registrationFailed, requiresApproval> reason;

    std::string word() const;
    std::string description() const;
    ServiceActionResult asResult() const;
};

// Launching the program at login through the platform's login items. Keeps no state: every call asks
// the system again.
class SystemLoginItemService final : public LoginItemService {
  public:
    explicit SystemLoginItemService(std::shared_ptr<LoginItems> items);

    int status() override;
    // None when launching at login is now as asked.
    std::optional<LoginItemError> setEnabled(bool enabled);
    std::optional<ServiceActionResult> setEnabledReturningFailure(bool enabled) override;

  private:
    std::shared_ptr<LoginItems> items_;
};

}  // namespace tavlin
