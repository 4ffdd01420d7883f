#pragma once

#include <optional>
#include <string>

#include "platform/posix/posix_power.h"
#include "platform/power.h"

namespace tavlin {

// Locking and sleeping through the login manager (logind, org.freedesktop.login1): Session.Lock on this
// process's session, Manager.Suspend without interaction. Each answers ok only when the login manager
// accepted the call; no login manager, a refusal or no answer in time is an error. The computer's name
// comes from the machine-info file or the host name. Calls block for at most a few seconds; they need
// the process's QCoreApplication.
class LogindPower final : public Power {
  public:
    struct Options {
        // The system bus when absent, else a D-Bus address such as "unix:path=...".
        std::optional<std::string> busAddress;
        PosixPower::Options name;
    };

    LogindPower();
    explicit LogindPower(Options options);

    std::string computerName() override;
    PowerActionResult lockScreen() override;
    PowerActionResult sleep() override;

  private:
    Options options_;
    PosixPower names_;
};

}  // namespace tavlin
