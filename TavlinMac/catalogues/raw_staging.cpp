#include "TavlinMac/catalogues/raw_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"

namespace tavlin {

namespace {

constexpr std::string_view kPrefix = "tavlin-raw-";

// Twelve characters of a new upper-case UUID string: 8 hex digits, a dash, 3 hex digits.
std::string uuidPrefix() {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 11; ++i) {
        if (i == 8) out += '-';
        out += hex[arc4random_uniform(16)];
    }
    return out;
}

}  // namespace

std::filesystem::path RawStaging::defaultFolder() {
    return platform::temporaryDirectory() / ("tavlin-raw-staging-" + std::to_string(::geteuid()));
}

RawStaging::RawStaging(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return;
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // Someone else's folder, or a link planted in its place, is never written into.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return;
    }
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::string_view(entry->d_name).starts_with(kPrefix))
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    usable_ = true;
}

std::optional<RawStaging::StagedFile> RawStaging::create(const std::string& extension) const {
    if (!usable_) return std::nullopt;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path path = folder_ / (std::string(kPrefix) + uuidPrefix() + "." + extension);
        OwnedDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) return StagedFile{std::move(path), std::move(fd)};
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tavlin
