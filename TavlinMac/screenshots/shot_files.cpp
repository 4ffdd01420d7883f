#include "TavlinMac/screenshots/shot_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace tavlin::shot_files {

namespace fs = std::filesystem;

namespace {

// Eight hexadecimal digits of a fresh random number.
std::string randomHex(bool upperCase) {
    thread_local std::mt19937 generator(std::random_device{}());
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const uint32_t value = generator();
    std::string out;
    out.reserve(8);
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(value >> shift) & 0xF]);
    return out;
}

std::string lowerCased(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Closes the descriptor and removes the temporary file of a failed write.
ScreenCaptureError abandon(int fd, const std::string& tempPath, const char* detail) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    return ScreenCaptureError::captureFailed(detail);
}

}  // namespace

std::optional<std::string> ensureDirectory(const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) return error.message();
    ::chmod(directory.c_str(), 0700);
    return std::nullopt;
}

std::optional<ScreenCaptureError> writeAtomically(std::string_view data, const fs::path& url,
                                                  std::string_view tempSuffix) {
    if (auto error = ensureDirectory(url.parent_path())) return ScreenCaptureError::captureFailed(*error);
    const std::string tempPath =
        url.string() + ".tmp." + (tempSuffix.empty() ? randomHex(true) : std::string(tempSuffix));
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ScreenCaptureError::captureFailed("无法创建临时截图文件");
    if (::fchmod(fd, 0600) != 0) return abandon(fd, tempPath, "无法设置截图文件权限");
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(fd, tempPath, "截图写入失败");
        }
        written += size_t(n);
    }
    if (::rename(tempPath.c_str(), url.c_str()) != 0) return abandon(fd, tempPath, "截图提交失败");
    ::chmod(url.c_str(), 0600);
    ::close(fd);
    return std::nullopt;
}

std::string makeShotID(std::string_view prefix) {
    return std::string(prefix) + randomHex(false);
}

void pruneShotsDirectory(const fs::path& directory) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return;
    struct Kept {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Kept> shots;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp.") != std::string::npos) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
            continue;
        }
        if (!shotFileFormat(entry.path())) continue;
        std::error_code statError;
        // A link is not followed: only the store's own regular files count.
        if (!entry.is_regular_file(statError) || statError || entry.is_symlink(statError)) continue;
        const fs::file_time_type modified = entry.last_write_time(statError);
        shots.push_back({entry.path(), statError ? fs::file_time_type::min() : modified});
    }
    if (shots.size() <= maxStoredShots) return;
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Kept& a, const Kept& b) { return a.modified > b.modified; });
    for (size_t i = maxStoredShots; i < shots.size(); ++i) {
        std::error_code ignored;
        fs::remove(shots[i].path, ignored);
    }
}

std::optional<ShotFileFormat> shotFileFormat(const fs::path& path) {
    const std::string extension = lowerCased(path.extension().string());
    for (const ShotFileFormat& format : shotFileFormats) {
        if (extension.size() == format.extension.size() + 1 && extension.substr(1) == format.extension)
            return format;
    }
    return std::nullopt;
}

std::optional<ShotFileFormat> shotFileFormatOfImage(std::string_view readerFormat) {
    if (readerFormat == "jpeg") readerFormat = "jpg";
    if (readerFormat == "tiff") readerFormat = "tif";
    for (const ShotFileFormat& format : shotFileFormats) {
        if (format.extension == readerFormat) return format;
    }
    return std::nullopt;
}

std::string mimeTypeForPath(const fs::path& path) {
    const std::optional<ShotFileFormat> format = shotFileFormat(path);
    return std::string(format ? format->mimeType : "application/octet-stream");
}

int64_t fileSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : int64_t(size);
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

}  // namespace tavlin::shot_files
