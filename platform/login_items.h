#pragma once

#include <optional>
#include <string>

namespace tavlin {

// Launching the program itself when the user logs in.
class LoginItems {
  public:
    // The status values the system reports for the program.
    static constexpr int notRegistered = 0;
    static constexpr int enabled = 1;
    static constexpr int requiresApproval = 2;
    static constexpr int notFound = 3;

    virtual ~LoginItems() = default;

    // Asks the system afresh every time.
    virtual int status() = 0;
    // None on success, else the system's own reason (its error text, such as "Permission denied"),
    // which the desktop puts into a text of its own; where it happened goes to the log.
    virtual std::optional<std::string> registerMainApp() = 0;
    virtual std::optional<std::string> unregisterMainApp() = 0;
};

}  // namespace tavlin
