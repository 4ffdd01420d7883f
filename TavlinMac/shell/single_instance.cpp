#include "TavlinMac/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstring>

namespace tavlin {

namespace {

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool askToOpenWindow(const std::filesystem::path& socketPath) {
    auto address = socketAddress(socketPath);
    if (!address) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&*address), sizeof(*address)) == 0) {
        const std::string request = std::string(SingleInstance::openWindowRequest) + "\n";
        sent =
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ::close(fd);
    return sent;
}

int listenOn(const std::filesystem::path& socketPath) {
    auto address = socketAddress(socketPath);
    if (!address) return -1;
    // We hold the lock, so a socket file left here belongs to a process that is gone.
    ::unlink(socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&*address), sizeof(*address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    ::chmod(socketPath.c_str(), 0600);
    return fd;
}

}  // namespace

namespace {

// The lock taken (a descriptor), or held by another process (-1 with EWOULDBLOCK), or an error.
struct LockAttempt {
    int fd = -1;
    int error = 0;
    std::string detail;
};

LockAttempt tryLock(const std::filesystem::path& stateDir) {
    LockAttempt attempt;
    std::error_code error;
    std::filesystem::create_directories(stateDir, error);
    const auto lockPath = stateDir / SingleInstance::lockFileName;
    const int lockFD = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFD < 0) {
        attempt.error = errno;
        attempt.detail = "cannot open " + lockPath.string() + ": " + std::strerror(errno);
        return attempt;
    }
    if (::flock(lockFD, LOCK_EX | LOCK_NB) != 0) {
        attempt.error = errno;
        ::close(lockFD);
        attempt.detail = "cannot lock " + lockPath.string() + ": " + std::strerror(attempt.error);
        return attempt;
    }
    // Who owns the directory, for people and tools that look.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lockFD, 0) == 0) {
        [[maybe_unused]] const auto n = ::pwrite(lockFD, pid.data(), pid.size(), 0);
    }
    attempt.fd = lockFD;
    return attempt;
}

}  // namespace

SingleInstance::Result SingleInstance::acquire(const std::filesystem::path& stateDir) {
    Result result;
    const auto attempt = tryLock(stateDir);
    if (attempt.fd < 0) {
        if (attempt.error != EWOULDBLOCK) {
            result.detail = attempt.detail;
            return result;
        }
        result.outcome =
            askToOpenWindow(stateDir / socketFileName) ? Outcome::handedOver : Outcome::unreachable;
        return result;
    }
    return primary(attempt.fd, stateDir);
}

SingleInstance::Result SingleInstance::primary(int lockFD, const std::filesystem::path& stateDir) {
    Result result;
    const auto socketPath = stateDir / socketFileName;
    result.outcome = Outcome::primary;
    result.instance.reset(new SingleInstance(lockFD, listenOn(socketPath), socketPath));
    return result;
}

SingleInstance::Result SingleInstance::acquireAfter(const std::filesystem::path& stateDir, int predecessor,
                                                    double boundSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int64_t>(std::clamp(boundSeconds, 0.0, 3600.0) * 1000));
    int pidFD = predecessor > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, predecessor, 0)) : -1;
    for (;;) {
        const auto attempt = tryLock(stateDir);
        if (attempt.fd >= 0) {
            if (pidFD >= 0) ::close(pidFD);
            return primary(attempt.fd, stateDir);
        }
        if (attempt.error != EWOULDBLOCK) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pidFD >= 0) {
            // Wakes when the predecessor ends, which lets the lock go; and now and then in case
            // the lock went another way.
            pollfd p{pidFD, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 250))) == 1) {
                ::close(pidFD);
                pidFD = -1;
            }
        } else {
            // Someone else holds it, or the predecessor's end cannot be watched: look again shortly.
            ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left.count(), 50)));
        }
    }
    if (pidFD >= 0) ::close(pidFD);
    return acquire(stateDir);
}

SingleInstance::SingleInstance(int lockFD, int listenFD, std::filesystem::path socketPath)
    : lockFD_(lockFD), listenFD_(listenFD), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (listenFD_ >= 0) {
        ::close(listenFD_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFD_ >= 0) ::close(lockFD_);
}

SingleInstance::Requests SingleInstance::takeRequests() {
    Requests requests;
    for (;;) {
        const int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        // The request is one short line sent right after connecting; wait briefly for it.
        pollfd p{fd, POLLIN, 0};
        char buffer[64] = {};
        if (::poll(&p, 1, 500) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer) - 1, MSG_DONTWAIT);
            const std::string line = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
            const std::string word = line.substr(0, line.find('\n'));
            if (word == openWindowRequest) requests.openWindow = true;
            if (word == relaunchRequest) requests.relaunch = true;
        }
        ::close(fd);
    }
    return requests;
}

}  // namespace tavlin
