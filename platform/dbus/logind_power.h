#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/posix/posix_power.h"
#include "platform/power.h"
#include "platform/session.h"

namespace tavlin {

// Locking and sleeping through the login manager (logind, org.freedesktop.login1): Session.Lock on this
// process's session, Manager.Suspend without interaction. The login manager only hands a lock on to
// whatever locker listens, and may have none: a lock is ok once the session reports its screen locked
// within a short wait, else it is the error "no screen locker". Sleep is ok when the login manager
// accepted the call. No login manager, a refusal or no answer in time is an error. The computer's name
// comes from the machine-info file or the host name. Calls block for at most a few seconds; they need
// the process's QCoreApplication.
class LogindPower final : public Power {
  public:
    static const char* const noScreenLockerError;

    struct Options {
        // The system bus when absent, else a D-Bus address such as "unix:path=...".
        std::optional<std::string> busAddress;
        PosixPower::Options name;
        // The session whose lock confirms a lock request; without one no lock is confirmed.
        std::shared_ptr<Session> session;
        // Times the wait for the lock; the system clock when empty.
        std::shared_ptr<Clock> clock;
        double lockWaitSeconds = 2;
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
