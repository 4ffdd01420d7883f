#pragma once

#include <chrono>
#include <string>

#include "platform/privileged_runner.h"

namespace tavlin::platform {

// Runs "/usr/bin/pkexec /bin/sh -c <wrapper> [-- arguments]", reading the script's output from a pipe
// of its own. The wrapper runs the script in a subshell and prints a marker line with its status.
class PkexecPrivilegedRunner final : public PrivilegedRunner {
  public:
    static constexpr size_t outputCap = 65536;
    static constexpr std::chrono::seconds defaultLimit{120};

    // `executor`: the authorisation tool (tests hand in a stand-in); `limit`: after it the whole
    // process group is ended.
    explicit PkexecPrivilegedRunner(std::string executor = "/usr/bin/pkexec",
                                    std::chrono::milliseconds limit = defaultLimit);

    PrivilegedResult run(const std::string& script, const std::vector<std::string>& arguments) override;

    // The text the shell runs for `script`.
    static std::string wrap(const std::string& script);
    // The full argument list, the tool first.
    std::vector<std::string> commandLine(const std::string& script,
                                         const std::vector<std::string>& arguments) const;

  private:
    std::string executor_;
    std::chrono::milliseconds limit_;
};

}  // namespace tavlin::platform
