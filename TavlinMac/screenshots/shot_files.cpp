#include "TavlinMac/screenshots/shot_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/file_io.h"
#include "base/strings.h"

namespace tavlin::shot_files {

namespace fs = std::filesystem;

namespace {

// Eight lower-case hexadecimal digits of a fresh random number.
std::string randomHex() {
    thread_local std::mt19937 generator(std::random_device{}());
    const char* digits = "0123456789abcdef";
    const uint32_t value = generator();
    std::string out;
    out.reserve(8);
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(value >> shift) & 0xF]);
    return out;
}

}  // namespace

std::optional<std::string> ensureDirectory(const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) return error.message();
    ::chmod(directory.c_str(), 0700);
    return std::nullopt;
}

std::optional<ScreenCaptureError> writeAtomically(std::string_view data, const fs::path& url) {
    if (auto error = ensureDirectory(url.parent_path())) return ScreenCaptureError::captureFailed(*error);
    const auto failed = writeFileAtomically(url, data, 0600);
    if (!failed) return std::nullopt;
    using Step = AtomicWriteFailure::Step;
    switch (failed->step) {
        case Step::createTemporary:
            return ScreenCaptureError::captureFailed("无法创建临时截图文件");
        case Step::write:
        case Step::sync:
            return ScreenCaptureError::captureFailed("截图写入失败");
        case Step::rename:
        case Step::syncFolder:
            break;
    }
    return ScreenCaptureError::captureFailed("截图提交失败");
}

std::string makeShotID(std::string_view prefix) {
    return std::string(prefix) + randomHex();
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
    const std::string extension = lowerCasedExtension(path.native());
    for (const ShotFileFormat& format : shotFileFormats) {
        if (extension == format.extension) return format;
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

}  // namespace tavlin::shot_files
