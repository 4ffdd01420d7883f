#include "TavlinMac/transport/http/incoming_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "TavlinMac/transport/http/http_upload.h"
#include "base/logger.h"
#include "base/strings.h"
#include "kit/crypto.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("upload");
    return logger;
}

// Written data is handed to the disk every this many bytes, so the final sync has little left to do.
constexpr int64_t kWritebackStride = 8 << 20;

std::string errnoText(int error) {
    return std::strerror(error);
}

}  // namespace

bool createPrivateDirectoryTree(const std::filesystem::path& directory) {
    std::error_code ec;
    if (std::filesystem::is_directory(directory, ec)) return true;
    const auto parent = directory.parent_path();
    if (!parent.empty() && parent != directory && !createPrivateDirectoryTree(parent)) return false;
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(directory, ec);
}

std::optional<IncomingFile> IncomingFile::create(const std::filesystem::path& directory) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name(kUploadTempPrefix);
        name += CVCrypto::hexLower(CVCrypto::randomBytes(8));
        name += kUploadTempSuffix;
        const std::filesystem::path path = directory / name;
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            log().error("cannot create an upload file: " + errnoText(errno));
            return std::nullopt;
        }
        ::fchmod(fd, 0600);
        ::flock(fd, LOCK_EX | LOCK_NB);
        return IncomingFile(fd, path);
    }
    return std::nullopt;
}

IncomingFile::IncomingFile(IncomingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), linked_(other.linked_) {
    other.linked_ = true;
}

IncomingFile::~IncomingFile() {
    closeFile();
    if (!linked_) ::unlink(path_.c_str());
}

std::optional<std::string> IncomingFile::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errnoText(errno);
        }
        if (done == 0) return errnoText(EIO);
        bytes = bytes.subspan(static_cast<size_t>(done));
        written_ += done;
    }
    if (written_ - handedToDisk_ >= kWritebackStride) {
        // Write-behind: start writing this stretch and wait for the one before it, so dirty data
        // stays within two strides and the final sync is short, whatever the disk's speed.
        ::sync_file_range(fd_, handedToDisk_, written_ - handedToDisk_, SYNC_FILE_RANGE_WRITE);
        if (handedToDisk_ > 0) {
            ::sync_file_range(
                fd_, previousStride_, handedToDisk_ - previousStride_,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
        previousStride_ = handedToDisk_;
        handedToDisk_ = written_;
    }
    return std::nullopt;
}

std::optional<std::string> IncomingFile::sync() {
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) return errnoText(errno);
    }
    return std::nullopt;
}

void IncomingFile::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> IncomingFile::moveToUniqueName(const std::filesystem::path& directory,
                                                          const std::string& name) {
    for (int attempt = 0; attempt <= kNumberedNameAttempts; ++attempt) {
        std::string candidate;
        if (attempt < kNumberedNameAttempts) {
            candidate = attempt == 0 ? name : fileNameWithSuffix(name, std::to_string(attempt));
        } else {
            candidate = fileNameWithSuffix(name, asciiUppercased(CVCrypto::hexLower(CVCrypto::randomBytes(4))));
        }
        const int result = linkWithoutReplacing((directory / candidate).c_str());
        if (result == 0) {
            linked_ = true;
            return candidate;
        }
        if (result != EEXIST) {
            log().error("cannot name an upload: " + errnoText(result));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

int IncomingFile::linkWithoutReplacing(const char* target) {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
    if (::link(path_.c_str(), target) != 0) return errno;
    ::unlink(path_.c_str());
    return 0;
}

}  // namespace tavlin
