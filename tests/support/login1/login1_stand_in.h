#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

namespace tavlin {

// The stand-in login manager of the dbus tests, a process of its own on the private bus that
// scripts/test-env.sh starts (TAVLIN_LOGIN_BUS_ADDRESS). It serves one session; the test flips its
// LockedHint.
class Login1StandIn {
  public:
    struct Options {
        std::string sessionID = "tavlin-1";
        bool locked = false;
        // Refuse Session.Lock and Manager.Suspend, as a policy that does not allow them.
        bool refuse = false;
    };

    // The private bus, when the environment has one.
    static std::optional<std::string> busAddress();

    explicit Login1StandIn(Options options);
    ~Login1StandIn();
    Login1StandIn(const Login1StandIn&) = delete;
    Login1StandIn& operator=(const Login1StandIn&) = delete;

    // Why it is not serving, when it is not.
    const std::optional<std::string>& error() const { return error_; }

    // Changes LockedHint; true once the change signal is on the bus.
    bool setLocked(bool locked);
    // True when the next call the stand-in reports is `call` ("Lock", "Suspend false").
    bool expectCall(const std::string& call);

  private:
    bool expectLine(const std::string& line);
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
