#include "TavlinMac/shell/relaunch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <variant>

#include "TavlinMac/shell/launch_options.h"
#include "platform/processes.h"

namespace tavlin {

namespace {

constexpr char readyWord = 'R';
constexpr int passedDescriptor = 3;

void waitForChild(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ProcessRelauncher::ProcessRelauncher(std::filesystem::path program, std::vector<std::string> arguments,
                                     double readyTimeout)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      readyTimeout_(readyTimeout),
      cancelFD_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProcessRelauncher::~ProcessRelauncher() {
    if (cancelFD_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(cancelFD_, &one, sizeof one);
    }
    if (watcher_.joinable()) watcher_.join();
    if (cancelFD_ >= 0) ::close(cancelFD_);
}

void ProcessRelauncher::relaunch(Completion done) {
    using F = RelaunchFailure;
    if (busy_) return done(F::make(F::busyWord, "a relaunch is already under way"));
    if (watcher_.joinable()) watcher_.join();
    if (program_.empty()) return done(F::make(F::programUnknownWord, "the program's own file is unknown"));

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        const int error = errno;
        return done(F::make(F::notStartedWord,
                            std::string("cannot make the start signal: ") + std::strerror(error),
                            std::strerror(error)));
    }
    auto arguments = RelaunchHandover::withoutHandover(arguments_);
    if (arguments.empty()) arguments.emplace_back();
    arguments[0] = program_.string();
    arguments.insert(arguments.end(), {RelaunchHandover::afterOption, std::to_string(::getpid()),
                                       RelaunchHandover::readyOption, std::to_string(passedDescriptor)});
    const auto started = platform::startProgram({arguments, fds[1]});
    ::close(fds[1]);
    if (auto* failure = std::get_if<platform::SpawnFailure>(&started)) {
        ::close(fds[0]);
        return done(F::make(
            F::notStartedWord, failure->text,
            failure->error ? std::optional<std::string>(std::strerror(failure->error)) : std::nullopt));
    }
    const int pid = std::get<int>(started);
    busy_ = true;
    watcher_ = std::thread([this, pid, readyFD = fds[0], done = std::move(done)] {
        pollfd p[2] = {{readyFD, POLLIN, 0}, {cancelFD_, POLLIN, 0}};
        int polled = 0;
        do {
            polled = ::poll(p, 2, static_cast<int>(std::lround(readyTimeout_ * 1000)));
        } while (polled < 0 && errno == EINTR);
        if (p[1].revents & POLLIN) {
            ::close(readyFD);
            return;
        }
        std::optional<ServiceActionResult> failure;
        if (polled == 0) {
            // Hung before it could say so: it is not left to take over later.
            ::kill(pid, SIGKILL);
            waitForChild(pid);
            failure = F::make(F::timedOutWord, "the new instance did not start in time");
        } else {
            char word = 0;
            ssize_t n = 0;
            do {
                n = ::recv(readyFD, &word, 1, 0);
            } while (n < 0 && errno == EINTR);
            if (n != 1 || word != readyWord) {
                waitForChild(pid);
                failure = F::make(F::endedEarlyWord, "the new instance ended before it started");
            }
        }
        ::close(readyFD);
        busy_ = false;
        done(failure);
    });
}

std::optional<RelaunchHandover> RelaunchHandover::fromArguments(const std::vector<std::string>& arguments) {
    std::optional<int64_t> after;
    std::optional<int64_t> ready;
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == afterOption) after = LaunchOptions::readDecimal(arguments[i + 1]);
        if (arguments[i] == readyOption) ready = LaunchOptions::readDecimal(arguments[i + 1]);
    }
    // Descriptors 0 to 2 are never ours to close.
    if (!after || !ready || *after <= 1 || *after > INT32_MAX || *ready < 3 || *ready > INT32_MAX)
        return std::nullopt;
    return RelaunchHandover{static_cast<int>(*after), static_cast<int>(*ready)};
}

std::vector<std::string> RelaunchHandover::withoutHandover(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0 && (arguments[i] == afterOption || arguments[i] == readyOption)) {
            ++i;
            continue;
        }
        kept.push_back(arguments[i]);
    }
    return kept;
}

void RelaunchHandover::signalReady() const {
    struct stat info {};
    if (::fstat(readyDescriptor, &info) != 0 || !S_ISSOCK(info.st_mode)) return;
    const char word = readyWord;
    ::send(readyDescriptor, &word, 1, MSG_NOSIGNAL);
    ::close(readyDescriptor);
}

}  // namespace tavlin
