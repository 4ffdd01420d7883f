#include "platform/posix/pkexec_privileged_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/owned_descriptor.h"
#include "platform/processes.h"

namespace tavlin::platform {

namespace {

struct Ended {
    bool signalled = false;
    // The exit status; 128 + the signal for a child ended by one; -1 when it cannot be waited for.
    int status = -1;
};

// None while the child still runs (only when not blocking).
std::optional<Ended> reap(int pid, bool block) {
    int raw = 0;
    while (true) {
        const pid_t got = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
        if (got == 0) return std::nullopt;
        if (got < 0) {
            if (errno == EINTR) continue;
            return Ended{};
        }
        if (WIFEXITED(raw)) return Ended{false, WEXITSTATUS(raw)};
        return Ended{true, 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0)};
    }
}

}  // namespace

PkexecPrivilegedRunner::PkexecPrivilegedRunner(std::string executor, std::chrono::milliseconds limit,
                                               GroupKill groupKill)
    : executor_(std::move(executor)),
      limit_(limit),
      groupKill_(groupKill ? std::move(groupKill) : [](int group, int signal) { return ::kill(-group, signal); }) {}

std::string PkexecPrivilegedRunner::wrap(const std::string& script) {
    // The script runs in a subshell, so its own "set -eu" and exits end only that. pkexec answers 126
    // and 127 for a dismissed or refused authorisation, so the script's own 126 or 127 leaves as 1;
    // its marker keeps the real status.
    return "(\n" + script +
           "\n)\n"
           "rc=$?\n"
           "if [ \"$rc\" -eq 0 ]; then\n"
           "  echo \"__CV_PRIV_OK__\"\n"
           "else\n"
           "  echo \"__CV_PRIV_ERR__:$rc\"\n"
           "fi\n"
           "case \"$rc\" in 126|127) rc=1 ;; esac\n"
           "exit \"$rc\"";
}

std::vector<std::string> PkexecPrivilegedRunner::commandLine(
    const std::string& script, const std::vector<std::string>& arguments) const {
    std::vector<std::string> line = {executor_, "/bin/sh", "-c", wrap(script)};
    if (!arguments.empty()) {
        // The shell takes "--" as $0, so the arguments become $1 onwards.
        line.push_back("--");
        line.insert(line.end(), arguments.begin(), arguments.end());
    }
    return line;
}

PrivilegedResult PkexecPrivilegedRunner::run(const std::string& script,
                                             const std::vector<std::string>& arguments) {
    return runReportingStart(script, arguments, nullptr);
}

PrivilegedResult PkexecPrivilegedRunner::runReportingStart(const std::string& script,
                                                           const std::vector<std::string>& arguments,
                                                           const std::function<void()>& toolStarted) {
    PrivilegedResult result;
    if (::access(executor_.c_str(), X_OK) != 0) {
        result.outcome = PrivilegedOutcome::authUnavailable;
        return result;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    OwnedDescriptor readEnd(fds[0]);
    OwnedDescriptor writeEnd(fds[1]);
    SpawnRequest request;
    request.arguments = commandLine(script, arguments);
    request.outputDescriptor = writeEnd.get();
    request.newProcessGroup = true;
    const auto started = spawnProgram(request);
    writeEnd.reset();
    if (!std::holds_alternative<int>(started)) return result;
    const int pid = std::get<int>(started);
    if (toolStarted) toolStarted();

    // Read to the end, keeping the first bytes and draining the rest, so a chatty script never blocks
    // on a full pipe.
    char chunk[4096];
    const auto readChunk = [&] {
        const ssize_t got = ::read(readEnd.get(), chunk, sizeof chunk);
        if (got > 0) {
            const size_t keep = std::min(size_t(got), outputCap - std::min(outputCap, result.output.size()));
            result.output.append(chunk, keep);
        }
        return got;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    bool pastLimit = false;
    std::optional<Ended> ended;
    while (true) {
        int timeout = 1000;
        if (!pastLimit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                pastLimit = true;
                // Past the limit the whole group goes. Once pkexec runs as root a user may not end it:
                // the caller then waits for the script all the same and hears how it really ended.
                groupKill_(pid, SIGKILL);
            } else {
                timeout = int(std::min<long long>(left, 1000));
            }
        }
        if (pastLimit) {
            // From here the script's own end is what counts: something it left running may hold
            // the pipe open.
            ended = reap(pid, false);
            if (ended) {
                pollfd waiting{readEnd.get(), POLLIN, 0};
                for (int n = 0; n < 64 && ::poll(&waiting, 1, 0) > 0 && readChunk() > 0; ++n) {
                }
                break;
            }
            timeout = 100;
        }
        pollfd waiting{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = readChunk();
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
    }
    if (!ended) ended = reap(pid, true);
    // Ended at the limit: the script never finished.
    if (pastLimit && ended->signalled) return result;
    result.status = ended->status;
    result.scriptStatus = scriptStatusIn(result.output);
    if (result.status == 0 && reportsSuccess(result.output)) {
        result.outcome = PrivilegedOutcome::ok;
    } else if (result.status == 126) {
        result.outcome = PrivilegedOutcome::cancelled;
    } else if (result.status == 127) {
        result.outcome = PrivilegedOutcome::authDenied;
    } else {
        result.outcome = PrivilegedOutcome::scriptFailed;
    }
    return result;
}

}  // namespace tavlin::platform
