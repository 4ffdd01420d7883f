#include "TavlinMac/catalogues/catalogue_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "base/strings.h"

namespace tavlin {

bool isDocumentPackageExtension(std::string_view lowerExtension) {
    return lowerExtension == "pages" || lowerExtension == "key" || lowerExtension == "numbers" ||
           lowerExtension == "rtfd";
}

std::optional<std::string> CatalogueLookup::pathForID(const std::string& id) const {
    const std::optional<std::string> stored = index_.lookup(id);
    if (!stored) return std::nullopt;
    const std::string path = canonicalCataloguePath(*stored);
    struct stat info {};
    const bool usable =
        roots_.contains(path) && ::stat(path.c_str(), &info) == 0 &&
        (!S_ISDIR(info.st_mode) ||
         (documentPackages_ && isDocumentPackageExtension(lowerCasedExtension(path)))) &&
        ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
    if (!usable) {
        index_.forget(id);
        return std::nullopt;
    }
    return path;
}

std::optional<CatalogueLookup::Opened> CatalogueLookup::open(const std::string& id) const {
    std::optional<std::string> path = pathForID(id);
    if (!path) return std::nullopt;
    Opened opened;
    opened.path = std::move(*path);
    // Non-blocking, so that a pipe put in the file's place answers at once instead of waiting for
    // a writer; the status below turns it away.
    opened.descriptor = roots_.openBeneath(opened.path, O_RDONLY | O_NONBLOCK, opened.info);
    const bool regular = opened.descriptor && S_ISREG(opened.info.st_mode);
    const bool package = opened.descriptor && S_ISDIR(opened.info.st_mode) && documentPackages_ &&
                         isDocumentPackageExtension(lowerCasedExtension(opened.path));
    if (!regular && !package) {
        index_.forget(id);
        return std::nullopt;
    }
    if (regular)
        ::fcntl(opened.descriptor.get(), F_SETFL, ::fcntl(opened.descriptor.get(), F_GETFL) & ~O_NONBLOCK);
    return opened;
}

std::vector<std::filesystem::path> CatalogueLookup::resolve(const std::vector<std::string>& ids) const {
    std::vector<std::filesystem::path> urls;
    std::set<std::string> taken;
    for (const auto& id : ids) {
        std::optional<std::string> path = pathForID(id);
        if (path && taken.insert(*path).second) urls.emplace_back(std::move(*path));
    }
    return urls;
}

int64_t modificationMicroseconds(const struct stat& info) {
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
}

}  // namespace tavlin
