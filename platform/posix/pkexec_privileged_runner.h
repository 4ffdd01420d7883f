#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/privileged_runner.h"

namespace tavlin::platform {

// Runs "/usr/bin/pkexec /bin/sh -c <wrapper> [-- arguments]", reading the script's output from a pipe
// of its own. The wrapper runs the script in a subshell and prints a marker line with its status.
class PkexecPrivilegedRunner final : public PrivilegedRunner {
  public:
    static constexpr size_t outputCap = 65536;
    static constexpr std::chrono::seconds defaultLimit{120};

    // Sends a signal to a whole process group; 0 when it was sent, else -1 with errno set, as
    // kill(2) does. Tests refuse it as the system refuses it once pkexec runs as root.
    using GroupKill = std::function<int(int processGroup, int signal)>;

    // `executor`: the authorisation tool (tests hand in a stand-in); `limit`: after it the whole
    // process group is ended where `groupKill` (kill(2) by default) may end it.
    explicit PkexecPrivilegedRunner(std::string executor = "/usr/bin/pkexec",
                                    std::chrono::milliseconds limit = defaultLimit, GroupKill groupKill = {});

    PrivilegedResult run(const std::string& script, const std::vector<std::string>& arguments) override;
    PrivilegedResult runReportingStart(const std::string& script, const std::vector<std::string>& arguments,
                                       const std::function<void()>& toolStarted) override;

    // The text the shell runs for `script`.
    static std::string wrap(const std::string& script);
    // The full argument list, the tool first.
    std::vector<std::string> commandLine(const std::string& script,
                                         const std::vector<std::string>& arguments) const;

  private:
    std::string executor_;
    std::chrono::milliseconds limit_;
    GroupKill groupKill_;
};

}  // namespace tavlin::platform
