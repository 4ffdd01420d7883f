#include "tests/support/login1/login1_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace tavlin {

std::optional<std::string> Login1StandIn::busAddress() {
    const char* address = std::getenv("TAVLIN_LOGIN_BUS_ADDRESS");
    if (!address || !*address) return std::nullopt;
    return std::string(address);
}

Login1StandIn::Login1StandIn(Options options) {
    const auto address = busAddress();
    if (!address) {
        error_ = "TAVLIN_LOGIN_BUS_ADDRESS is not set (run the dbus tests under scripts/test-env.sh)";
        return;
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error_ = "no pipes for the stand-in";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {TAVLIN_LOGIN1_STAND_IN, "--address", *address, "--session-id",
                                     options.sessionID};
    if (options.locked) args.push_back("--locked");
    if (options.refuse) args.push_back("--refuse");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, TAVLIN_LOGIN1_STAND_IN, &actions, nullptr, argv.data(), environ);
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

Login1StandIn::~Login1StandIn() {
    if (toChild_ >= 0) ::close(toChild_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (fromChild_ >= 0) ::close(fromChild_);
}

bool Login1StandIn::setLocked(bool locked) {
    if (error_) return false;
    const std::string command = locked ? "lock\n" : "unlock\n";
    if (::write(toChild_, command.data(), command.size()) != ssize_t(command.size())) return false;
    return expectLine("ok");
}

bool Login1StandIn::expectCall(const std::string& call) {
    return !error_ && expectLine("called " + call);
}

bool Login1StandIn::expectLine(const std::string& line) {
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
