#include "TavlinMac/catalogues/budgeted_scan.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "TavlinMac/catalogues/catalogue_paths.h"

namespace tavlin {

ReadAccess::ReadAccess() : uid_(::geteuid()), gid_(::getegid()) {
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        groups_.resize(static_cast<size_t>(count));
        groups_.resize(static_cast<size_t>(std::max(0, ::getgroups(count, groups_.data()))));
    }
}

bool ReadAccess::allows(const struct statx& info) const {
    if (uid_ == 0) return true;
    if (info.stx_uid == uid_) return info.stx_mode & S_IRUSR;
    if (info.stx_gid == gid_ || std::find(groups_.begin(), groups_.end(), info.stx_gid) != groups_.end()) {
        return info.stx_mode & S_IRGRP;
    }
    return info.stx_mode & S_IROTH;
}

void DeniedFolders::note(MacMediaFolder folder) {
    const std::string raw(rawValue(folder));
    if (seen.insert(raw).second) denied.push_back(raw);
}

void BudgetedScan::run(const std::vector<CatalogueRoot>& roots, const Visitor& visit) {
    std::vector<const CatalogueRoot*> kept;
    for (const auto& root : roots) {
        struct stat info {};
        if (::stat(root.canonicalPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) kept.push_back(&root);
    }
    scanned_ = 0;
    const int count = static_cast<int>(kept.size());
    for (int i = 0; i < count; ++i) {
        if (scanned_ >= budget_) break;
        // What an early root leaves unspent passes to the later ones.
        rootBudget_ = std::max(1, (budget_ - scanned_) / (count - i));
        rootScanned_ = 0;
        scanDirectory(*kept[i], kept[i]->canonicalPath, 0, visit);
    }
}

void BudgetedScan::scanDirectory(const CatalogueRoot& root, const std::string& path, int depth,
                                 const Visitor& visit) {
    if (depth > maxDepth_ || exhausted()) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only a refusal of the root's own listing is reported; anything deeper is skipped quietly.
        if (depth == 0 && (errno == EACCES || errno == EPERM)) denied_.note(root.folder);
        return;
    }
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> subdirectories;
    struct statx info {};
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (isDotOrDotDot(name)) continue;
        if (exhausted()) break;
        ++scanned_;
        ++rootScanned_;
        if (name.front() == '.') continue;
        if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kScanStatxMask, &info) != 0)
            continue;
        const ScanEntry scanEntry{fd, name, &path, depth, &info, &access_};
        if (visit(root, scanEntry) && depth < maxDepth_) subdirectories.push_back(scanEntry.path());
    }
    ::closedir(directory);
    // A directory's files are taken before any of its subdirectories, each finished before the next.
    for (const auto& subdirectory : subdirectories) {
        if (exhausted()) break;
        scanDirectory(root, subdirectory, depth + 1, visit);
    }
}

}  // namespace tavlin
