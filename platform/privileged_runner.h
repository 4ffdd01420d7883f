#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::platform {

// How a script run as root ended. Only `ok` means the script ran to its end and said so.
enum class PrivilegedOutcome {
    ok,
    // The user dismissed the authorisation dialog.
    cancelled,
    // Authorisation was refused, or no authorisation agent could ask.
    authDenied,
    // The system has no way to run programs as root for us.
    authUnavailable,
    // The program did not start, or ran past the time limit and was ended there.
    execFailed,
    // The script ran but did not report success.
    scriptFailed,
};

struct PrivilegedResult {
    PrivilegedOutcome outcome = PrivilegedOutcome::execFailed;
    // The exit status of the authorisation tool; -1 when there is none (not started, ended at the limit).
    int status = -1;
    // The script's own exit status as its error marker reported it.
    std::optional<std::string> scriptStatus;
    // What the script printed (standard output and error), capped.
    std::string output;

    // The last non-empty line of the output before the markers, for messages; empty when none.
    std::string lastScriptLine() const;
};

// The machine word of an outcome, shared by every caller: "ok", "cancelled", "auth_denied",
// "auth_unavailable", "exec_failed", "script_failed".
std::string_view privilegedWord(PrivilegedOutcome outcome);

// Runs a constant shell script as root after the user authorised it. Arguments reach the script only
// as its positional parameters, never as part of its text. Blocks the calling thread (never the main
// thread) until the script's process has ended: past the time limit the runner tries to end it, and
// where the system does not let it (the script runs as root by then) it goes on waiting, so no caller
// starts anew beside a script that still runs.
class PrivilegedRunner {
  public:
    static constexpr std::string_view okMarker = "__CV_PRIV_OK__";
    static constexpr std::string_view errorMarker = "__CV_PRIV_ERR__:";

    virtual ~PrivilegedRunner() = default;

    // The output's last line is exactly the success marker.
    static bool reportsSuccess(std::string_view output);
    // The run of digits and '-' right after the first error marker; none without one.
    static std::optional<std::string> scriptStatusIn(std::string_view output);

    virtual PrivilegedResult run(const std::string& script, const std::vector<std::string>& arguments) = 0;
    // The same, calling `toolStarted` on the calling thread once the authorisation tool runs (before
    // it has asked the user anything); not at all when it never started. A runner that cannot tell
    // counts as started at once.
    virtual PrivilegedResult runReportingStart(const std::string& script,
                                               const std::vector<std::string>& arguments,
                                               const std::function<void()>& toolStarted) {
        if (toolStarted) toolStarted();
        return run(script, arguments);
    }
    // The program quits: every run still waiting for authorisation ends now as cancelled, and runs
    // asked for afterwards are cancelled at once. A script that already runs as root is never ended
    // here; its caller still waits for it. Does not block.
    virtual void endPrompts() {}
};

}  // namespace tavlin::platform
