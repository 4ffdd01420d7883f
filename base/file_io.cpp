#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <random>

#include "base/owned_descriptor.h"

namespace tavlin {

namespace {

namespace fs = std::filesystem;

FileReadResult failed(FileReadFailure failure) {
    return {{}, failure};
}

// Reads from the descriptor's current position to its end, at most maxBytes + 1 bytes.
FileReadResult readToEnd(int fd, std::size_t maxBytes, std::size_t sizeHint) {
    FileReadResult result;
    std::string& data = result.data;
    constexpr std::size_t chunk = 1 << 16;
    // The stated size is only a hint: /proc files say 0, and a file may change while it is read.
    data.reserve(std::min(sizeHint, maxBytes) + 1);
    while (data.size() <= maxBytes) {
        const std::size_t before = data.size();
        const std::size_t left = maxBytes - before;
        const std::size_t want = left >= chunk ? chunk : left + 1;
        data.resize(before + want);
        const ssize_t got = ::read(fd, data.data() + before, want);
        if (got < 0) {
            data.resize(before);
            if (errno == EINTR) continue;
            return failed(FileReadFailure::unreadable);
        }
        data.resize(before + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (data.size() > maxBytes) return failed(FileReadFailure::tooLarge);
    return result;
}

FileReadResult readOpened(int fd, std::size_t maxBytes, const std::optional<uid_t>& owner) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(FileReadFailure::unreadable);
    if (!S_ISREG(info.st_mode)) return failed(FileReadFailure::notRegularFile);
    if (owner && info.st_uid != *owner) return failed(FileReadFailure::wrongOwner);
    if (info.st_size > 0 && static_cast<uint64_t>(info.st_size) > maxBytes) return failed(FileReadFailure::tooLarge);
    return readToEnd(fd, maxBytes, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
}

std::mutex& renameHookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<int(const char*, const char*)>& renameHook() {
    static std::function<int(const char*, const char*)> hook;
    return hook;
}

int renameFile(const char* from, const char* to) {
    std::function<int(const char*, const char*)> hook;
    {
        std::lock_guard lock(renameHookMutex());
        hook = renameHook();
    }
    return hook ? hook(from, to) : ::rename(from, to);
}

std::string randomSuffix() {
    static constexpr char digits[] = "0123456789ABCDEF";
    thread_local std::mt19937_64 generator(std::random_device{}());
    uint64_t value = generator();
    std::string out(8, '0');
    for (char& c : out) {
        c = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

}  // namespace

FileReadResult readWholeFile(const fs::path& path, std::size_t maxBytes, const FileReadOptions& options) {
    // Non-blocking, so a pipe in the file's place answers at once; the status check turns it away.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW);
    OwnedDescriptor fd(::open(path.c_str(), flags));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) return failed(FileReadFailure::missing);
        if (errno == ELOOP && !options.followLinks) return failed(FileReadFailure::notRegularFile);
        return failed(FileReadFailure::unreadable);
    }
    return readOpened(fd.get(), maxBytes, options.owner);
}

FileReadResult readWholeFile(int fd, std::size_t maxBytes) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return failed(FileReadFailure::unreadable);
    return readOpened(fd, maxBytes, std::nullopt);
}

bool syncFolder(const fs::path& folder) {
    OwnedDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

std::optional<AtomicWriteFailure> writeFileAtomically(const fs::path& target, std::string_view data,
                                                      mode_t mode) {
    using Step = AtomicWriteFailure::Step;
    std::string temporary;
    OwnedDescriptor fd;
    // A name taken by another writer (or planted) is never opened: a fresh one is drawn.
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temporary = target.string() + ".tmp." + randomSuffix();
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return AtomicWriteFailure{Step::createTemporary, errno};
    const auto fail = [&](Step step) {
        const int error = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        return AtomicWriteFailure{step, error};
    };
    if (::fchmod(fd.get(), mode) != 0) return fail(Step::createTemporary);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return fail(Step::write);
        }
        written += static_cast<std::size_t>(n);
    }
    // The new content must be on storage before the name points at it.
    if (::fsync(fd.get()) != 0) return fail(Step::sync);
    if (::close(fd.release()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return AtomicWriteFailure{Step::write, error};
    }
    if (renameFile(temporary.c_str(), target.c_str()) != 0) return fail(Step::rename);
    // The rename itself is durable only once the folder is flushed.
    if (!syncFolder(target.parent_path())) return AtomicWriteFailure{Step::syncFolder, errno};
    return std::nullopt;
}

void setAtomicRenameHookForTesting(std::function<int(const char*, const char*)> hook) {
    std::lock_guard lock(renameHookMutex());
    renameHook() = std::move(hook);
}

}  // namespace tavlin
