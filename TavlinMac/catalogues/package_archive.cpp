#include "TavlinMac/catalogues/package_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "base/owned_descriptor.h"

namespace tavlin {

namespace {

constexpr int kMaxDepth = 32;
constexpr size_t kChunk = 65'536;

struct Writer {
    const std::function<bool(const char*, size_t)>* sink;
    int64_t limit = 0;
    int64_t written = 0;
    bool tooLarge = false;
};

la_ssize_t writeCallback(struct archive*, void* context, const void* buffer, size_t length) {
    auto* writer = static_cast<Writer*>(context);
    if (writer->written + static_cast<int64_t>(length) > writer->limit) {
        writer->tooLarge = true;
        return -1;
    }
    if (!(*writer->sink)(static_cast<const char*>(buffer), length)) return -1;
    writer->written += static_cast<int64_t>(length);
    return static_cast<la_ssize_t>(length);
}

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

class PackageZipper {
  public:
    PackageZipper(struct archive* archive, dev_t device) : archive_(archive), device_(device) {}

    bool addDirectory(int directory, const std::string& name, int depth) {
        if (depth > kMaxDepth || !addHeader(name + "/", AE_IFDIR, 0755, 0, nullptr)) return false;
        OwnedDescriptor listing(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
        if (dir == nullptr) return false;
        listing.release();
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (!isDotOrDotDot(entry->d_name)) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const auto& child : names) {
            struct stat info {};
            if (::fstatat(directory, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Links stay out: following one could leave the package; other volumes stay out too.
            if (info.st_dev != device_) continue;
            const std::string path = name + "/" + child;
            if (S_ISDIR(info.st_mode)) {
                OwnedDescriptor sub(
                    ::openat(directory, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub && !addDirectory(sub.get(), path, depth + 1)) return false;
            } else if (S_ISREG(info.st_mode)) {
                if (!addFile(directory, child, path)) return false;
            }
        }
        return true;
    }

  private:
    bool addFile(int directory, const std::string& child, const std::string& path) {
        OwnedDescriptor fd(
            ::openat(directory, child.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device_)
            return true;
        if (!addHeader(path, AE_IFREG, 0644, info.st_size, &info)) return false;
        std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kChunk);
        int64_t remaining = info.st_size;
        while (remaining > 0) {
            const ssize_t got =
                ::read(fd.get(), chunk.get(), static_cast<size_t>(std::min<int64_t>(remaining, kChunk)));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // a file that shrank: the archive pads the rest
            if (archive_write_data(archive_, chunk.get(), static_cast<size_t>(got)) != got) return false;
            remaining -= got;
        }
        return archive_write_finish_entry(archive_) == ARCHIVE_OK;
    }

    bool addHeader(const std::string& path, unsigned type, int mode, int64_t size, const struct stat* info) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(mode));
        archive_entry_set_size(entry.get(), size);
        if (info != nullptr)
            archive_entry_set_mtime(entry.get(), info->st_mtim.tv_sec, info->st_mtim.tv_nsec);
        return archive_write_header(archive_, entry.get()) == ARCHIVE_OK;
    }

    struct archive* archive_;
    dev_t device_;
};

}  // namespace

ArchiveOutcome zipPackage(int packageDirectory, std::string_view packageName, dev_t device, int64_t limit,
                          const std::function<bool(const char*, size_t)>& sink) {
    std::unique_ptr<struct archive, ArchiveFree> archive(archive_write_new());
    if (!archive || archive_write_set_format_zip(archive.get()) != ARCHIVE_OK) return ArchiveOutcome::failed;
    // Written as produced, not in blocks of 10 KiB padded at the end.
    archive_write_set_bytes_in_last_block(archive.get(), 1);
    Writer writer{&sink, limit};
    if (archive_write_open(archive.get(), &writer, nullptr, writeCallback, nullptr) != ARCHIVE_OK) {
        return ArchiveOutcome::failed;
    }
    PackageZipper zipper(archive.get(), device);
    const bool added = zipper.addDirectory(packageDirectory, std::string(packageName), 0);
    const bool closed = archive_write_close(archive.get()) == ARCHIVE_OK;
    if (writer.tooLarge) return ArchiveOutcome::tooLarge;
    return added && closed && writer.written > 0 ? ArchiveOutcome::ok : ArchiveOutcome::failed;
}

}  // namespace tavlin
