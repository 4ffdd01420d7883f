#include "TavlinMac/catalogues/mac_media_catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "TavlinMac/catalogues/budgeted_scan.h"
#include "TavlinMac/catalogues/catalogue_images.h"
#include "TavlinMac/catalogues/catalogue_page.h"
#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mime_types.h"
#include "TavlinMac/catalogues/natural_order.h"
#include "base/file_io.h"
#include "base/strings.h"
#include "kit/image_extensions.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

const std::unordered_set<std::string_view>& packageExtensions() {
    static const std::unordered_set<std::string_view> set = {
        "app",       "photoslibrary", "photolibrary", "framework",  "bundle",
        "xcodeproj", "xcworkspace",   "xcassets",     "playground",
    };
    return set;
}

const std::unordered_set<std::string_view>& skippedDirectoryNames() {
    static const std::unordered_set<std::string_view> set = {
        "node_modules", ".git", "DerivedData", "build", ".build", "venv", "venv-core", "__pycache__", "Pods",
    };
    return set;
}

}  // namespace

struct MacMediaCatalogue::Candidate {
    std::string canonicalPath;
    std::string name;
    MacMediaFolder folder = MacMediaFolder::desktop;
    std::string folderLabel;
    int64_t byteCount = 0;
    double modifiedAt = 0;
    std::string mimeType;
};

std::vector<GivenRoot> MacMediaCatalogue::defaultRoots() {
    return {
        {MacMediaFolder::desktop, platform::desktopDirectory(), std::nullopt},
        {MacMediaFolder::downloads, platform::downloadsDirectory(), std::nullopt},
        {MacMediaFolder::pictures, platform::picturesDirectory(), std::nullopt},
        {MacMediaFolder::documents, platform::documentsDirectory(), std::nullopt},
    };
}

MacMediaCatalogue::MacMediaCatalogue(
    std::optional<std::vector<std::pair<MacMediaFolder, std::filesystem::path>>> roots)
    : roots_(givenOrDefaultRoots(roots, defaultRoots)) {}

std::vector<MacMediaCatalogue::Candidate> MacMediaCatalogue::scan(const std::vector<CatalogueRoot>& roots,
                                                                  std::vector<std::string>& denied) const {
    std::vector<Candidate> candidates;
    std::unordered_set<std::string> seenPaths;
    const RootDevices devices = roots_.devices();
    BudgetedScan budgeted(kScanBudget, kMaxScanDepth);
    budgeted.run(roots, [&](const CatalogueRoot& root, const ScanEntry& entry) {
        const std::string name(entry.name);
        const std::string extension = lowerCasedExtension(name);
        if (entry.isLink()) {
            const std::string target = canonicalCataloguePath(entry.path());
            struct statx info {};
            if (!roots_.contains(target) ||
                ::statx(AT_FDCWD, target.c_str(), AT_NO_AUTOMOUNT, kScanStatxMask, &info) != 0 ||
                !S_ISREG(info.stx_mode) || lastComponent(target).starts_with('.')) {
                return false;
            }
            const std::string targetExtension = lowerCasedExtension(target);
            const bool targetIsImage = isDisplayableImageExtension(targetExtension);
            if ((!targetIsImage && !isDisplayableImageExtension(extension)) ||
                static_cast<int64_t>(info.stx_size) < kMinImageBytes || !budgeted.access().allows(info) ||
                !seenPaths.insert(target).second) {
                return false;
            }
            candidates.push_back({target, name, root.folder, root.label, static_cast<int64_t>(info.stx_size),
                                  imageDate(info),
                                  imageMimeType(targetIsImage ? targetExtension : extension)});
            return false;
        }
        if (entry.isDirectory())
            return !packageExtensions().contains(extension) && !skippedDirectoryNames().contains(name);
        if (!entry.isRegular() || !isDisplayableImageExtension(extension) ||
            static_cast<int64_t>(entry.info->stx_size) < kMinImageBytes) {
            return false;
        }
        std::string path = entry.path();
        if (!roots_.rootContaining(path, statxDevice(*entry.info), &devices) || !entry.readable() ||
            !seenPaths.insert(path).second) {
            return false;
        }
        candidates.push_back({std::move(path), name, root.folder, root.label,
                              static_cast<int64_t>(entry.info->stx_size), imageDate(*entry.info),
                              imageMimeType(extension)});
        return false;
    });
    denied = std::move(budgeted.deniedFolders().denied);
    return candidates;
}

MacMediaService::ListResult MacMediaCatalogue::list(MacMediaFolder folder, int64_t limit) {
    std::vector<CatalogueRoot> roots;
    for (const auto& root : roots_.roots()) {
        if (folder == MacMediaFolder::all || root.folder == folder) roots.push_back(root);
    }
    ListResult result;
    std::vector<Candidate> candidates = scan(roots, result.deniedFolders);
    result.totalCount = static_cast<int64_t>(candidates.size());
    result.items = newestPage<MacMediaItemInfo>(
        candidates, limit, index_, [&](const Candidate& c, const std::string& id) {
            PixelSize pixels;
            struct stat info {};
            // Read from the header of the file opened beneath its root: nothing swapped in since the
            // scan is followed, and a pipe does not block the listing.
            if (OwnedDescriptor fd = roots_.openBeneath(c.canonicalPath, O_RDONLY | O_NONBLOCK, info);
                fd && S_ISREG(info.st_mode)) {
                pixels = imagePixelSize(fd.get());
            }
            return MacMediaItemInfo{id,           c.name,        c.folder,    c.folderLabel,
                                    pixels.width, pixels.height, c.byteCount, c.modifiedAt,
                                    c.mimeType};
        });
    return result;
}

std::vector<std::filesystem::path> MacMediaCatalogue::resolveURLs(const std::vector<std::string>& ids) {
    return lookup_.resolve(ids);
}

std::optional<std::string> MacMediaCatalogue::thumbnailJPEG(const std::string& id, int64_t maxPixel,
                                                            double quality) {
    // The job may outlive this call (a late one is dropped), so it owns its arguments.
    return thumbnailWorkers_.run([this, id, maxPixel, quality] { return thumbnailNow(id, maxPixel, quality); });
}

std::optional<std::string> MacMediaCatalogue::thumbnailNow(const std::string& id, int64_t maxPixel,
                                                           double quality) {
    const ThumbnailRequest request = clampThumbnailRequest(maxPixel, quality, 2800, 0.82);
    std::optional<CatalogueLookup::Opened> opened = lookup_.open(id);
    if (!opened) return std::nullopt;
    const std::string key =
        thumbnailCacheKey(id, request, modificationMicroseconds(opened->info), opened->info.st_size);
    return thumbnailCache_.findOrMake(key,
                                      [&] { return imageThumbnailJPEG(opened->descriptor.get(), request); });
}

std::optional<MacMediaService::OriginalImage> MacMediaCatalogue::originalImage(const std::string& id) {
    std::optional<CatalogueLookup::Opened> opened = lookup_.open(id);
    if (!opened || opened->info.st_size < 1 || opened->info.st_size > kMaxOriginalBytes) return std::nullopt;
    FileReadResult read = readWholeFile(opened->descriptor.get(), size_t(kMaxOriginalBytes));
    if (!read || read.data.empty()) return std::nullopt;
    const std::string name = lastComponent(opened->path);
    return OriginalImage{std::move(read.data), imageMimeType(lowerCasedExtension(name)), name};
}

}  // namespace tavlin
