#include "TavlinMac/catalogues/catalogue_roots.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "TavlinMac/catalogues/catalogue_paths.h"

namespace tavlin {

namespace {

std::optional<dev_t> deviceOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

bool isBelow(std::string_view path, std::string_view root) {
    if (path == root) return true;
    if (root == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

OwnedDescriptor openat2Beneath(int directory, std::string_view relativePath, int flags, bool& unsupported) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string relative(relativePath);
    long fd;
    do {
        fd = ::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    // Kernels before 5.6 lack it, and some sandboxes refuse it.
    unsupported = fd < 0 && (errno == ENOSYS || errno == EPERM);
    return OwnedDescriptor(static_cast<int>(fd));
}

}  // namespace

std::vector<GivenRoot> givenOrDefaultRoots(
    const std::optional<std::vector<std::pair<MacMediaFolder, std::filesystem::path>>>& roots,
    std::vector<GivenRoot> (*defaults)()) {
    if (!roots) return defaults();
    std::vector<GivenRoot> given;
    for (const auto& [folder, url] : *roots) given.emplace_back(folder, url, std::nullopt);
    return given;
}

CatalogueRoots::CatalogueRoots(const std::vector<GivenRoot>& given) {
    std::set<std::string> taken;
    for (const auto& [folder, url, label] : given) {
        std::string path = canonicalCataloguePath(url);
        if (path.empty() || !taken.insert(path).second) continue;
        const MacMediaFolder kind = folder == MacMediaFolder::all ? MacMediaFolder::desktop : folder;
        roots_.push_back({kind, std::move(path), label ? *label : std::string(info(kind).labelZh)});
    }
}

RootDevices CatalogueRoots::devices() const {
    RootDevices devices;
    devices.reserve(roots_.size());
    for (const auto& root : roots_) devices.push_back(deviceOf(root.canonicalPath));
    return devices;
}

std::optional<size_t> CatalogueRoots::rootContaining(std::string_view canonicalPath,
                                                     std::optional<dev_t> pathDevice,
                                                     const RootDevices* rootDevices) const {
    if (canonicalPath.empty()) return std::nullopt;
    bool pathRead = pathDevice.has_value();
    for (size_t i = 0; i < roots_.size(); ++i) {
        if (!isBelow(canonicalPath, roots_[i].canonicalPath)) continue;
        if (!pathRead) {
            pathDevice = deviceOf(std::string(canonicalPath));
            pathRead = true;
        }
        const std::optional<dev_t> rootDevice =
            rootDevices ? (*rootDevices)[i] : deviceOf(roots_[i].canonicalPath);
        if (pathDevice && rootDevice && *pathDevice == *rootDevice) return i;
    }
    return std::nullopt;
}

OwnedDescriptor openWithoutLinks(int directory, std::string_view relativePath, int flags) {
    OwnedDescriptor current;
    int at = directory;
    size_t start = 0;
    while (true) {
        const size_t slash = relativePath.find('/', start);
        const std::string component(relativePath.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (component.empty() || isDotOrDotDot(component)) {
            errno = EINVAL;
            return {};
        }
        if (slash == std::string_view::npos) {
            return OwnedDescriptor(::openat(at, component.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
        }
        OwnedDescriptor next(::openat(at, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!next) return {};
        current = std::move(next);
        at = current.get();
        start = slash + 1;
    }
}

OwnedDescriptor CatalogueRoots::openBeneath(std::string_view canonicalPath, int flags,
                                            struct stat& info) const {
    for (const auto& root : roots_) {
        if (canonicalPath == root.canonicalPath || !isBelow(canonicalPath, root.canonicalPath)) continue;
        const std::string_view relative =
            canonicalPath.substr(root.canonicalPath == "/" ? 1 : root.canonicalPath.size() + 1);
        OwnedDescriptor rootDirectory(::open(root.canonicalPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat rootInfo {};
        if (!rootDirectory || ::fstat(rootDirectory.get(), &rootInfo) != 0) continue;
        bool unsupported = false;
        OwnedDescriptor opened = openat2Beneath(rootDirectory.get(), relative, flags, unsupported);
        if (unsupported) opened = openWithoutLinks(rootDirectory.get(), relative, flags);
        if (!opened || ::fstat(opened.get(), &info) != 0) continue;
        if (info.st_dev != rootInfo.st_dev) continue;
        return opened;
    }
    errno = ENOENT;
    return {};
}

}  // namespace tavlin
