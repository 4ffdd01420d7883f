#include "tests/support/mdns_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace tavlin {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool isPlainName(const std::string& name) {
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return !name.empty() && name != "." && name != "..";
}

std::optional<ino_t> netNamespaceInode(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_ino;
}

// setns moves only the calling thread; a thread started earlier would stay outside.
std::optional<std::string> threadOutside(ino_t inside) {
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        auto inode = netNamespaceInode(task.path().string() + "/ns/net");
        if (inode && *inode != inside) return "thread " + task.path().filename().string() + " is outside it";
    }
    return std::nullopt;
}

MDNSNamespaceStatus enterOnce() {
    if (auto reason = environment("TAVLIN_MDNS_UNAVAILABLE")) return {reason, std::nullopt};
    if (auto broken = environment("TAVLIN_MDNS_BROKEN"))
        return {std::nullopt, "mdns environment: " + *broken};
    auto name = environment("TAVLIN_NETNS");
    if (!name) {
        if (environment("TAVLIN_TEST_RUN_DIR")) {
            return {std::nullopt, "scripts/test-env.sh did not set up the mdns namespace; see its messages"};
        }
        return {"mdns tests run only through scripts/test-env.sh, which makes their network namespace",
                std::nullopt};
    }
    if (!isPlainName(*name)) return {std::nullopt, "TAVLIN_NETNS is not a namespace name"};

    std::string path = "/run/netns/" + *name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, "cannot open " + path + ": " + std::strerror(errno)};
    int result = setns(fd, CLONE_NEWNET);
    int setnsError = errno;
    close(fd);
    if (result != 0) return {std::nullopt, "cannot enter " + path + ": " + std::strerror(setnsError)};

    auto inside = netNamespaceInode(path);
    if (!inside) return {std::nullopt, "cannot read " + path};
    if (auto outside = threadOutside(*inside)) return {std::nullopt, "entered " + path + " but " + *outside};
    return {};
}

}  // namespace

MDNSNamespaceStatus enterMDNSNamespace() {
    static std::once_flag once;
    static MDNSNamespaceStatus status;
    std::call_once(once, [] { status = enterOnce(); });
    return status;
}

}  // namespace tavlin
