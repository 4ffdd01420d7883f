#include "platform/posix/pkexec_privileged_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/owned_descriptor.h"
#include "platform/processes.h"

namespace tavlin::platform {

namespace {

int waitFor(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

PkexecPrivilegedRunner::PkexecPrivilegedRunner(std::string executor, std::chrono::milliseconds limit)
    : executor_(std::move(executor)), limit_(limit) {}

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

    // Read to the end, keeping the first bytes and draining the rest, so a chatty script never blocks
    // on a full pipe; past the limit the whole group goes.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    bool timedOut = false;
    char chunk[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd waiting{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = ::read(readEnd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const size_t keep = std::min(size_t(got), outputCap - std::min(outputCap, result.output.size()));
        result.output.append(chunk, keep);
    }
    if (timedOut) {
        // pkexec runs as root, and a user may not be allowed to end it: then it is reaped whenever it
        // ends, and the caller is not kept waiting.
        if (::kill(-pid, SIGKILL) == 0)
            waitFor(pid);
        else
            reapInBackground(pid);
        result.outcome = PrivilegedOutcome::execFailed;
        return result;
    }
    result.status = waitFor(pid);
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
