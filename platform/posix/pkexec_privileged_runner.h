#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "base/guarded.h"

#include "platform/privileged_runner.h"

namespace tavlin::platform {

// Runs "/usr/bin/pkexec /bin/sh -c <wrapper> [-- arguments]", reading the script's output from a pipe
// of its own. The wrapper first says it runs (the start marker) and waits for the runner's go-ahead on
// its standard input; only then does it run the script in a subshell, from umask 022, and print a
// marker line with its status. Until the go-ahead the tool is still at the authorisation prompt, or
// has run nothing: that is the only time a quit ends it.
class PkexecPrivilegedRunner final : public PrivilegedRunner {
  public:
    static constexpr size_t outputCap = 65536;
    static constexpr std::chrono::seconds defaultLimit{120};
    static constexpr std::string_view startMarker = "__CV_PRIV_START__";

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
    void endPrompts() override;

    // The text the shell runs for `script`.
    static std::string wrap(const std::string& script);
    // The full argument list, the tool first.
    std::vector<std::string> commandLine(const std::string& script,
                                         const std::vector<std::string>& arguments) const;

  private:
    struct Run {
        bool released = false;  // the go-ahead went out: the script may run as root
        bool ended = false;     // a quit ended it before that
    };
    struct Runs {
        bool ending = false;
        std::map<int, Run> byGroup;
    };

    // Registers a started tool; false when a quit came first (the tool is ended then).
    bool enter(int group);
    // Gives the go-ahead unless a quit came first; false then.
    bool release(int group);
    // Forgets the run; whether a quit ended it before the go-ahead.
    bool leave(int group);
    bool endedByQuit(int group);

    std::string executor_;
    std::chrono::milliseconds limit_;
    GroupKill groupKill_;
    Guarded<Runs> runs_;
};

}  // namespace tavlin::platform
