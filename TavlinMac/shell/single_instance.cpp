#include "TavlinMac/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

SingleInstance::Result SingleInstance::acquire(const std::filesystem::path& stateDir) {
    Result result;
    std::error_code error;
    std::filesystem::create_directories(stateDir, error);
    const auto lockPath = stateDir / lockFileName;
    const int lockFD = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFD < 0) {
        result.detail = "cannot open " + lockPath.string() + ": " + std::strerror(errno);
        return result;
    }
    if (::flock(lockFD, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(lockFD);
        if (err != EWOULDBLOCK) {
            result.detail = "cannot lock " + lockPath.string() + ": " + std::strerror(err);
            return result;
        }
        result.outcome =
            askToOpenWindow(stateDir / socketFileName) ? Outcome::handedOver : Outcome::unreachable;
        return result;
    }
    const auto socketPath = stateDir / socketFileName;
    result.outcome = Outcome::primary;
    result.instance.reset(new SingleInstance(lockFD, listenOn(socketPath), socketPath));
    return result;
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

bool SingleInstance::takeOpenWindowRequests() {
    bool asked = false;
    for (;;) {
        const int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        // The request is one short line sent right after connecting; wait briefly for it.
        pollfd p{fd, POLLIN, 0};
        char buffer[64] = {};
        if (::poll(&p, 1, 500) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer) - 1, MSG_DONTWAIT);
            if (n > 0 && std::string(buffer, static_cast<size_t>(n)).rfind(openWindowRequest, 0) == 0)
                asked = true;
        }
        ::close(fd);
    }
    return asked;
}

}  // namespace tavlin
