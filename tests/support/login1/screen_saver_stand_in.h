#pragma once

#include <optional>
#include <string>

#include "tests/support/login1/stand_in_process.h"

namespace tavlin {

// The stand-in screen saver of the dbus tests: org.freedesktop.ScreenSaver in a process of its own on
// the private bus of scripts/test-env.sh, where the program under test is told to find the session's
// screen saver. The test flips whether it is active.
class ScreenSaverStandIn {
  public:
    struct Options {
        bool active = false;
    };

    explicit ScreenSaverStandIn(Options options);

    // Why it is not serving, when it is not.
    const std::optional<std::string>& error() const { return process_.error(); }

    // Changes what GetActive answers; true once the change signal is on the bus.
    bool setActive(bool active);
    // Leaves the bus at once, as a screen saver that quits or crashes.
    void quit() { process_.stop(); }

  private:
    StandInProcess process_;
};

}  // namespace tavlin
