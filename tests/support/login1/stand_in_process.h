#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// A stand-in service of the dbus tests in a process of its own on the private bus of
// scripts/test-env.sh (TAVLIN_LOGIN_BUS_ADDRESS). It speaks in lines: "ready" once it owns its
// name, then an answer to each command line it is given and a line for each call it reports.
class StandInProcess {
  public:
    // The private bus, when the environment has one.
    static std::optional<std::string> busAddress();

    // Runs `program --address ADDRESS arguments...` and waits for its "ready".
    StandInProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    // Why it is not serving, when it is not.
    const std::optional<std::string>& error() const { return error_; }

    // Sends one command line; true when the stand-in answers it with `answer`.
    bool command(const std::string& line, const std::string& answer);
    // True when the next line the stand-in prints is `line`.
    bool expectLine(const std::string& line);
    // Ends the process now, and with it its hold on its bus name.
    void stop();

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
    std::optional<std::string> error_;
};

}  // namespace tavlin
