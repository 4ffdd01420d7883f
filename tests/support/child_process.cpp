#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tavlin {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments,
                           std::map<std::string, std::string> environment) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that crashes leaves nothing running behind it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::dup2(fds[1], STDOUT_FILENO);
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // The test process may block signals; the program starts with none blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    outFD_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFD_ >= 0) ::close(outFD_);
}

bool ChildProcess::readMore(double timeoutSeconds) {
    if (outFD_ < 0) return false;
    pollfd p{outFD_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(outFD_, buffer, sizeof buffer);
    if (n <= 0) {
        ::close(outFD_);
        outFD_ = -1;
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return true;
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& prefix, double timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        while (consumed_ < lines_.size()) {
            const std::string& line = lines_[consumed_++];
            if (line.rfind(prefix, 0) == 0) return line;
        }
        const double left = timeoutSeconds - secondsSince(start);
        if (left <= 0 || (!readMore(left) && outFD_ < 0)) return std::nullopt;
    }
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::waitForExit(double timeoutSeconds) {
    if (status_ || pid_ <= 0) return status_ && *status_ < 128 ? status_ : std::nullopt;
    const int pidFD = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        const double left = timeoutSeconds - secondsSince(start);
        if (left <= 0) break;
        // Wakes when the program ends or writes; its output is drained so it never blocks on the pipe.
        pollfd p[2] = {{pidFD, POLLIN, 0}, {outFD_, POLLIN, 0}};
        ::poll(p, outFD_ >= 0 ? 2 : 1, static_cast<int>(left * 1000) + 1);
        if (outFD_ >= 0 && (p[1].revents & (POLLIN | POLLHUP))) readMore(0);
    }
    if (pidFD >= 0) ::close(pidFD);
    return status_ && *status_ < 128 ? status_ : std::nullopt;
}

std::pair<int, std::string> ChildProcess::run(const std::vector<std::string>& arguments,
                                              double timeoutSeconds) {
    ChildProcess child(arguments);
    const auto status = child.waitForExit(timeoutSeconds);
    while (child.readMore(0.05)) {
    }
    std::string all;
    for (const auto& line : child.output()) all += line + "\n";
    return {status.value_or(-1), all};
}

}  // namespace tavlin
