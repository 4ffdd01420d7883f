#include "platform/posix/pkexec_privileged_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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
    // The start marker tells the runner the tool is past the prompt; the script runs only after the
    // runner's go-ahead, so a quit that came first ends a wrapper that has run nothing. The script runs
    // in a subshell, so its own "set -eu" and exits end only that. pkexec answers 126 and 127 for a
    // dismissed or refused authorisation, so the script's own 126 or 127 leaves as 1; its marker keeps
    // the real status. pkexec passes the user's umask on: whatever root writes starts from 022 here,
    // so no script can leave a file or folder others may write, whatever the session's umask.
    return "echo \"" + std::string(startMarker) +
           "\"\n"
           "IFS= read -r go || exit 1\n"
           "[ \"$go\" = go ] || exit 1\n"
           "umask 022\n"
           "(\n" +
           script +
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
    if (runs_.withLock([](const Runs& r) { return r.ending; })) {
        result.outcome = PrivilegedOutcome::cancelled;
        return result;
    }
    if (::access(executor_.c_str(), X_OK) != 0) {
        result.outcome = PrivilegedOutcome::authUnavailable;
        return result;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    OwnedDescriptor readEnd(fds[0]);
    OwnedDescriptor writeEnd(fds[1]);
    // The go-ahead's way in: a socket, so a wrapper that is gone costs an error, never a SIGPIPE.
    int ins[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ins) != 0) return result;
    OwnedDescriptor goAhead(ins[0]);
    OwnedDescriptor toolInput(ins[1]);
    SpawnRequest request;
    request.arguments = commandLine(script, arguments);
    request.outputDescriptor = writeEnd.get();
    request.inputDescriptor = toolInput.get();
    request.newProcessGroup = true;
    const auto started = spawnProgram(request);
    writeEnd.reset();
    toolInput.reset();
    if (!std::holds_alternative<int>(started)) return result;
    const int pid = std::get<int>(started);
    // A quit between the check above and here has ended the tool already.
    if (enter(pid) && toolStarted) toolStarted();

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
    // The wrapper's start line leaves the output; the go-ahead answers it.
    const auto answerStart = [&] {
        if (!goAhead) return;
        const std::string line = std::string(startMarker) + "\n";
        size_t at = result.output.find(line);
        while (at != std::string::npos && at != 0 && result.output[at - 1] != '\n')
            at = result.output.find(line, at + 1);
        if (at == std::string::npos) return;
        result.output.erase(at, line.size());
        if (release(pid)) (void)::send(goAhead.get(), "go\n", 3, MSG_NOSIGNAL);
        goAhead.reset();
    };
    bool quitEnded = false;
    // Under the lock, so no quit signals the group between its reap and its leaving; a reap that does
    // not wait never blocks.
    const auto reapAndLeave = [&] {
        return runs_.withLock([&](Runs& r) {
            auto done = reap(pid, false);
            if (!done) return done;
            if (const auto found = r.byGroup.find(pid); found != r.byGroup.end()) {
                quitEnded = quitEnded || found->second.ended;
                r.byGroup.erase(found);
            }
            return done;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    bool pastLimit = false;
    // Past the limit or after a quit's kill, the tool's own end is what counts: something it left
    // running may hold the pipe open.
    bool reaping = false;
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
        reaping = reaping || pastLimit || endedByQuit(pid);
        if (reaping) {
            ended = reapAndLeave();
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
        answerStart();
    }
    // Forgotten before the reap, so no quit signals a process group whose number is free again.
    if (!ended) quitEnded = leave(pid) || quitEnded;
    if (!ended) ended = reap(pid, true);
    // Ended by a quit before the script could start, or at the limit: the script never finished.
    if (quitEnded) {
        result.outcome = PrivilegedOutcome::cancelled;
        return result;
    }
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

// The kill happens under the lock, so it can never reach a run that was released or forgotten (and
// reaped) meanwhile; kill(2) does not block.
void PkexecPrivilegedRunner::endPrompts() {
    runs_.withLock([&](Runs& r) {
        r.ending = true;
        for (auto& [group, run] : r.byGroup) {
            if (run.released || run.ended) continue;
            run.ended = true;
            groupKill_(group, SIGKILL);
        }
    });
}

bool PkexecPrivilegedRunner::enter(int group) {
    return runs_.withLock([&](Runs& r) {
        auto& run = r.byGroup[group];
        if (!r.ending) return true;
        run.ended = true;
        groupKill_(group, SIGKILL);
        return false;
    });
}

bool PkexecPrivilegedRunner::release(int group) {
    return runs_.withLock([&](Runs& r) {
        const auto found = r.byGroup.find(group);
        if (found == r.byGroup.end() || found->second.ended) return false;
        found->second.released = true;
        return true;
    });
}

bool PkexecPrivilegedRunner::leave(int group) {
    return runs_.withLock([&](Runs& r) {
        const auto found = r.byGroup.find(group);
        if (found == r.byGroup.end()) return false;
        const bool ended = found->second.ended;
        r.byGroup.erase(found);
        return ended;
    });
}

bool PkexecPrivilegedRunner::endedByQuit(int group) {
    return runs_.withLock([&](const Runs& r) {
        const auto found = r.byGroup.find(group);
        return found != r.byGroup.end() && found->second.ended;
    });
}

}  // namespace tavlin::platform
