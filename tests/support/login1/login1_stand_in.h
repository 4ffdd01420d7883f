#pragma once

#include <optional>
#include <string>

#include "tests/support/login1/stand_in_process.h"

namespace tavlin {

// The stand-in login manager of the dbus tests, a process of its own on the private bus that
// scripts/test-env.sh starts (TAVLIN_LOGIN_BUS_ADDRESS). It serves one session; the test flips its
// LockedHint and sends the signals around a suspend.
class Login1StandIn {
  public:
    struct Options {
        std::string sessionID = "tavlin-1";
        bool locked = false;
        // Refuse Session.Lock and Manager.Suspend, as a policy that does not allow them.
        bool refuse = false;
        // A locker in the session: a taken Session.Lock sets LockedHint, as a locker that follows the
        // login manager does once its screen is up. Without one a lock changes nothing.
        bool locker = false;
    };

    // The private bus, when the environment has one.
    static std::optional<std::string> busAddress() { return StandInProcess::busAddress(); }

    explicit Login1StandIn(Options options);

    // Why it is not serving, when it is not.
    const std::optional<std::string>& error() const { return process_.error(); }

    // Changes LockedHint; true once the change signal is on the bus.
    bool setLocked(bool locked);
    // Sends PrepareForSleep(true) before a suspend, (false) after the wake; true once it is on the bus.
    bool prepareForSleep(bool start);
    // True when the next call the stand-in reports is `call` ("Lock", "Suspend false").
    bool expectCall(const std::string& call);

  private:
    StandInProcess process_;
};

}  // namespace tavlin
