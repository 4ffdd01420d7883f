#include "TavlinMac/catalogues/mac_file_catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "TavlinMac/catalogues/budgeted_scan.h"
#include "TavlinMac/catalogues/catalogue_page.h"
#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mime_types.h"
#include "TavlinMac/catalogues/natural_order.h"
#include "base/owned_descriptor.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

const std::unordered_set<std::string_view>& skippedFileExtensions() {
    static const std::unordered_set<std::string_view> set = {"tmp",      "part",     "crdownload",
                                                             "download", "ds_store", "localized"};
    return set;
}

const std::unordered_set<std::string_view>& packageExtensions() {
    static const std::unordered_set<std::string_view> set = {
        "app",      "photoslibrary", "photolibrary", "framework", "bundle", "xcodeproj", "xcworkspace",
        "xcassets", "playground",    "imoviemobile", "kext",      "driver", "pkg",
    };
    return set;
}

const std::unordered_set<std::string_view>& skippedDirectoryNames() {
    static const std::unordered_set<std::string_view> set = {
        "node_modules", ".git",      "DerivedData", "build", ".build",
        "venv",         "venv-core", "__pycache__", "Pods",  "Carthage",
    };
    return set;
}

bool hasHiddenPrefix(std::string_view name) {
    return name.empty() || name.starts_with('.') || name.starts_with("~$");
}

constexpr int kPackageCountLimit = 400;

void addPackageFiles(int directory, int& examined, int64_t& total) {
    DIR* dir = ::fdopendir(directory);
    if (dir == nullptr) {
        ::close(directory);
        return;
    }
    std::vector<int> subdirectories;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (isDotOrDotDot(name) || name.starts_with('.')) continue;
        if (++examined > kPackageCountLimit) break;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            total += info.st_size;
        } else if (S_ISDIR(info.st_mode)) {
            const int sub =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) addPackageFiles(sub, examined, total);
        }
    }
    ::closedir(dir);
}

}  // namespace

struct MacFileCatalogue::Candidate {
    std::string canonicalPath;
    std::string name;
    std::string fileExtension;
    MacFileCategory category = MacFileCategory::other;
    MacMediaFolder folder = MacMediaFolder::desktop;
    std::string folderLabel;
    int64_t byteCount = 0;
    double modifiedAt = 0;
};

struct MacFileCatalogue::FolderWalk {
    std::vector<MacFolderEntry> subfolders;
    std::map<std::string, TrackedFolder> tracked;
    std::set<std::string> visited;
    NaturalNameOrder order;
};

std::vector<GivenRoot> MacFileCatalogue::defaultRoots() {
    return {
        {MacMediaFolder::desktop, platform::desktopDirectory(), std::nullopt},
        {MacMediaFolder::downloads, platform::downloadsDirectory(), std::nullopt},
        {MacMediaFolder::documents, platform::documentsDirectory(), std::nullopt},
        {MacMediaFolder::pictures, platform::picturesDirectory(), std::nullopt},
    };
}

MacFileCatalogue::MacFileCatalogue(
    std::optional<std::vector<std::pair<MacMediaFolder, std::filesystem::path>>> roots,
    std::filesystem::path stagingFolder)
    : roots_(givenOrDefaultRoots(roots, defaultRoots)), staging_(std::move(stagingFolder)) {}

bool MacFileCatalogue::shouldSkipFile(std::string_view name, std::string_view lowerExtension) {
    return hasHiddenPrefix(name) || skippedFileExtensions().contains(lowerExtension) ||
           packageExtensions().contains(lowerExtension);
}

bool MacFileCatalogue::isOwnAppFolder(std::string_view name, MacMediaFolder rootFolder, int depth) {
    if (rootFolder != MacMediaFolder::downloads || depth != 0) return false;
    const std::string lower = asciiLowercased(name);
    return lower == "tavlin" || lower == "tavlindev" || lower == "corvane";
}

int64_t MacFileCatalogue::packageByteCount(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    int examined = 0;
    int64_t total = 0;
    addPackageFiles(fd, examined, total);
    return total;
}

// ---- Folder catalogue ----

std::vector<MacFolderEntry> MacFileCatalogue::folders() {
    std::vector<MacFolderEntry> result{{"all", "最近添加", MacMediaFolder::all, "最近添加", true}};
    for (MacMediaFolder kind : {MacMediaFolder::desktop, MacMediaFolder::downloads, MacMediaFolder::documents,
                                MacMediaFolder::iCloudDrive, MacMediaFolder::pictures}) {
        const auto& roots = roots_.roots();
        if (std::none_of(roots.begin(), roots.end(),
                         [&](const CatalogueRoot& r) { return r.folder == kind; }))
            continue;
        const std::string label(info(kind).labelZh);
        result.push_back({std::string(rawValue(kind)), label, kind, label, true});
    }
    FolderWalk walk;
    for (const auto& root : roots_.roots()) {
        if (root.folder == MacMediaFolder::pictures) continue;
        if (walk.subfolders.size() >= kMaxSubfolders) break;
        struct stat info {};
        if (::stat(root.canonicalPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        collectSubfolders(walk, root.canonicalPath, root, root.label, 1);
    }
    folderByID_.withLock([&](auto& map) { map = std::move(walk.tracked); });
    result.insert(result.end(), walk.subfolders.begin(), walk.subfolders.end());
    return result;
}

void MacFileCatalogue::collectSubfolders(FolderWalk& walk, const std::string& path, const CatalogueRoot& root,
                                         const std::string& pathLabel, int depth) const {
    if (depth > 2 || walk.subfolders.size() >= kMaxSubfolders) return;
    OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (dir == nullptr) return;
    const int dirFD = fd.release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return walk.order.less(a, b); });
    for (const auto& name : names) {
        if (walk.subfolders.size() >= kMaxSubfolders) break;
        if (hasHiddenPrefix(name)) continue;
        struct stat info {};
        if (::fstatat(dirFD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        const std::string extension = lowerCasedExtension(name);
        if (packageExtensions().contains(extension) || isDocumentPackageExtension(extension) ||
            skippedDirectoryNames().contains(name) || isOwnAppFolder(name, root.folder, depth - 1)) {
            continue;
        }
        // A directory that is no link, inside a canonical directory, is canonical as it stands.
        const std::string canonical = path + (path == "/" ? "" : "/") + name;
        if (!roots_.rootContaining(canonical, info.st_dev) || !walk.visited.insert(canonical).second)
            continue;
        const std::string label = pathLabel + " / " + name;
        const std::string id = catalogueIdentifier(canonical);
        walk.subfolders.push_back({id, name, root.folder, label, false});
        walk.tracked[id] = TrackedFolder{canonical, root.folder, name, label};
        if (depth != 2) collectSubfolders(walk, canonical, root, label, depth + 1);
    }
    ::closedir(dir);
}

// ---- Listing ----

std::vector<CatalogueRoot> MacFileCatalogue::rootsFor(MacMediaFolder folder, MacFileCategory category) const {
    std::vector<CatalogueRoot> chosen;
    for (const auto& root : roots_.roots()) {
        const bool wanted = folder == MacMediaFolder::all ? !(root.folder == MacMediaFolder::pictures &&
                                                              category == MacFileCategory::filesOnly)
                                                          : root.folder == folder;
        if (wanted) chosen.push_back(root);
    }
    return chosen;
}

std::optional<std::vector<CatalogueRoot>> MacFileCatalogue::chooseRoots(
    MacMediaFolder folder, const std::optional<std::string>& folderID, MacFileCategory category) {
    const std::string id(folderID ? trimmedView(*folderID) : std::string_view());
    if (id.empty()) return rootsFor(folder, category);
    if (const auto kind = fromRaw<MacMediaFolder>(asciiLowercased(id))) return rootsFor(*kind, category);

    auto find = [&] {
        return folderByID_.withLock([&](const auto& map) -> std::optional<TrackedFolder> {
            const auto it = map.find(id);
            if (it == map.end()) return std::nullopt;
            return it->second;
        });
    };
    std::optional<TrackedFolder> tracked = find();
    if (!tracked) {
        // Identifiers from before a restart: the catalogue is rebuilt once.
        folders();
        tracked = find();
    }
    if (!tracked) return std::nullopt;
    struct stat info {};
    const bool isDirectory = ::lstat(tracked->canonicalPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    const std::string canonical = canonicalCataloguePath(tracked->canonicalPath);
    if (!isDirectory || !roots_.contains(canonical)) {
        folderByID_.withLock([&](auto& map) { map.erase(id); });
        return std::nullopt;
    }
    return std::vector<CatalogueRoot>{{tracked->parentFolder, canonical, tracked->pathLabel}};
}

std::vector<MacFileCatalogue::Candidate> MacFileCatalogue::scan(const std::vector<CatalogueRoot>& roots,
                                                                MacFileCategory category,
                                                                std::vector<std::string>& denied) const {
    std::vector<Candidate> candidates;
    std::unordered_set<std::string> seenPaths;
    // A scan meets at most its budget of entries: the set never grows past its first size.
    seenPaths.reserve(kScanBudget);
    const RootDevices devices = roots_.devices();
    auto take = [&](const CatalogueRoot& root, std::string path, std::string_view name, std::string extension,
                    MacFileCategory fileCategory, int64_t size, double date) {
        if (!seenPaths.insert(path).second) return;
        candidates.push_back({std::move(path), std::string(name), std::move(extension), fileCategory,
                              root.folder, root.label, size, date});
    };

    BudgetedScan budgeted(kScanBudget, kMaxScanDepth);
    budgeted.run(roots, [&](const CatalogueRoot& root, const ScanEntry& entry) {
        const std::string_view name = entry.name;
        std::string extension = lowerCasedExtension(name);
        if (entry.isLink()) {
            const std::string target = canonicalCataloguePath(entry.path());
            struct statx targetInfo {};
            if (!roots_.contains(target) ||
                ::statx(AT_FDCWD, target.c_str(), AT_NO_AUTOMOUNT, kScanStatxMask, &targetInfo) != 0 ||
                !S_ISREG(targetInfo.stx_mode)) {
                return false;  // links to folders are never followed
            }
            const std::string targetName = lastComponent(target);
            const std::string targetExtension = lowerCasedExtension(targetName);
            if (targetName.starts_with('.')) return false;
            if (extension.empty()) extension = targetExtension;
            if (shouldSkipFile(name, extension) || shouldSkipFile(targetName, targetExtension)) return false;
            const MacFileCategory fileCategory = fileCategoryFromExtension(extension);
            if (targetInfo.stx_size < 1 || !budgeted.access().allows(targetInfo) ||
                !matches(category, fileCategory)) {
                return false;
            }
            const double date =
                std::max(effectiveDocumentDate(*entry.info), effectiveDocumentDate(targetInfo));
            take(root, target, name, std::move(extension), fileCategory,
                 static_cast<int64_t>(targetInfo.stx_size), date);
            return false;
        }
        if (entry.isDirectory()) {
            if (isDocumentPackageExtension(extension)) {
                const std::string path = entry.path();
                const MacFileCategory fileCategory = fileCategoryFromExtension(extension);
                if (shouldSkipFile(name, extension) || !matches(category, fileCategory) ||
                    !roots_.rootContaining(path, statxDevice(*entry.info), &devices) || !entry.readable() ||
                    seenPaths.contains(path)) {
                    return false;
                }
                const int64_t size = packageByteCount(path);
                if (size >= 1) {
                    take(root, path, name, std::move(extension), fileCategory, size,
                         effectiveDocumentDate(*entry.info));
                }
                return false;
            }
            return !packageExtensions().contains(extension) && !skippedDirectoryNames().contains(name) &&
                   !isOwnAppFolder(name, root.folder, entry.depth);
        }
        if (!entry.isRegular() || shouldSkipFile(name, extension) || entry.info->stx_size < 1) return false;
        const MacFileCategory fileCategory = fileCategoryFromExtension(extension);
        if (!matches(category, fileCategory)) return false;
        // The scan enters no links, so a file's path below a canonical root is canonical already.
        std::string path = entry.path();
        if (!roots_.rootContaining(path, statxDevice(*entry.info), &devices) || !entry.readable()) {
            return false;
        }
        take(root, std::move(path), name, std::move(extension), fileCategory,
             static_cast<int64_t>(entry.info->stx_size), effectiveDocumentDate(*entry.info));
        return false;
    });
    denied = std::move(budgeted.deniedFolders().denied);
    return candidates;
}

MacFileService::ListResult MacFileCatalogue::list(MacMediaFolder folder,
                                                  const std::optional<std::string>& folderID,
                                                  MacFileCategory category, int64_t limit) {
    const std::optional<std::vector<CatalogueRoot>> roots = chooseRoots(folder, folderID, category);
    if (!roots) return {};
    ListResult result;
    std::vector<Candidate> candidates = scan(*roots, category, result.deniedFolders);
    result.totalCount = static_cast<int64_t>(candidates.size());
    result.items =
        newestPage<MacFileItemInfo>(candidates, limit, index_, [](const Candidate& c, const std::string& id) {
            return MacFileItemInfo{id,          c.name,       c.fileExtension,
                                   c.category,  c.folder,     c.folderLabel,
                                   c.byteCount, c.modifiedAt, documentMimeType(c.fileExtension)};
        });
    return result;
}

}  // namespace tavlin
