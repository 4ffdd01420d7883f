#include "tests/support/x11/x_client_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace tavlin {

XClientProcess::XClientProcess(const std::string& className, const std::string& title, Rect area,
                               bool honourDelete) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        error_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args{TAVLIN_X_CLIENT_PROCESS,
                                  className,
                                  title,
                                  std::to_string(int(area.x)),
                                  std::to_string(int(area.y)),
                                  std::to_string(int(area.width)),
                                  std::to_string(int(area.height))};
    if (!honourDelete) args.push_back("ignore-delete");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, TAVLIN_X_CLIENT_PROCESS, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    if (spawned != 0) {
        pid_ = -1;
        ::close(out[0]);
        error_ = "the client process did not start";
        return;
    }
    // The client prints its window's id once the window is mapped; end of output means it failed.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) {
        error_ = "the client process made no window";
        return;
    }
    window_ = uint32_t(std::stoul(line));
}

bool XClientProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

XClientProcess::~XClientProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace tavlin
