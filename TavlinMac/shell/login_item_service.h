#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TavlinMac/services/coordinator_services.h"
#include "platform/login_items.h"

namespace tavlin {

// Why launching at login could not be switched; the texts are shown to the user as they stand.
struct LoginItemError {
    struct registrationFailed {
        std::string detail;  // the system's text
    };
    struct requiresApproval {};

    std::variant<registrationFailed, requiresApproval> reason;

    std::string description() const;
};

// Launching the program at login through the platform's login items. Keeps no state: every call asks
// the system again.
class SystemLoginItemService final : public LoginItemService {
  public:
    explicit SystemLoginItemService(std::shared_ptr<LoginItems> items);

    int status() override;
    // None when launching at login is now as asked.
    std::optional<LoginItemError> setEnabled(bool enabled);
    std::optional<std::string> setEnabledReturningMessage(bool enabled) override;

  private:
    std::shared_ptr<LoginItems> items_;
};

}  // namespace tavlin
