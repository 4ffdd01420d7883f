#include "tests/support/login1/stand_in_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace tavlin {

std::optional<std::string> StandInProcess::busAddress() {
    const char* address = std::getenv("TAVLIN_LOGIN_BUS_ADDRESS");
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

StandInProcess::StandInProcess(const std::string& program, const std::vector<std::string>& arguments) {
    const auto address = busAddress();
    if (!address) {
        error_ = "TAVLIN_LOGIN_BUS_ADDRESS is not set (run the dbus tests under scripts/test-env.sh)";
        return;
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error_ = "no pipes for the stand-in";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        error_ = "no pipes for the stand-in";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {program, "--address", *address};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        error_ = "the stand-in did not start";
        return;
    }
    if (!expectLine("ready")) error_ = "the stand-in did not come up on the bus";
}

StandInProcess::~StandInProcess() {
    stop();
    if (fromChild_ >= 0) ::close(fromChild_);
}

void StandInProcess::stop() {
    if (toChild_ >= 0) {
        ::close(toChild_);
        toChild_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

bool StandInProcess::command(const std::string& line, const std::string& answer) {
    if (error_ || toChild_ < 0) return false;
    const std::string sent = line + "\n";
    if (::write(toChild_, sent.data(), sent.size()) != ssize_t(sent.size())) return false;
    return expectLine(answer);
}

bool StandInProcess::expectLine(const std::string& line) {
    if (fromChild_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            const std::string got = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return got == line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{fromChild_, POLLIN, 0};
        if (::poll(&fd, 1, int(left.count())) <= 0) return false;
        char chunk[256];
        const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffered_.append(chunk, size_t(got));
    }
}

}  // namespace tavlin
