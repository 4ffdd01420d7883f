#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/services/screen_capture_service.h"

namespace tavlin {

// Files of the shot store: the folder, atomic writes, names and the clean-up at start.
namespace shot_files {

inline constexpr size_t maxStoredShots = 12;
// More than any screen's shot takes as PNG or TIFF; a larger file in the store is not read.
inline constexpr size_t maxShotFileBytes = 268'435'456;

// A format a shot file is kept in: its extension (without the dot) and MIME type. A picture of any
// other format is stored as PNG.
struct ShotFileFormat {
    std::string_view extension;
    std::string_view mimeType;
};
inline constexpr std::array<ShotFileFormat, 6> shotFileFormats = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"tif", "image/tiff"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
}};
// The format of a file by its extension, compared without letter case; none for another one.
std::optional<ShotFileFormat> shotFileFormat(const std::filesystem::path& path);
// The format that keeps an image of the format image readers name ("jpeg" stays as "jpg", "tiff" as
// "tif"); none for one that is stored as PNG instead.
std::optional<ShotFileFormat> shotFileFormatOfImage(std::string_view readerFormat);

// Creates the folder and its parents and tightens the folder to 0700. The creation's error, if any.
std::optional<std::string> ensureDirectory(const std::filesystem::path& directory);

// Creates the folder as above and writes the bytes to `url` atomically (writeFileAtomically), private
// to the user whatever the umask.
std::optional<ScreenCaptureError> writeAtomically(std::string_view data, const std::filesystem::path& url);

// The prefix and 8 lower-case hexadecimal digits.
std::string makeShotID(std::string_view prefix);

// Removes leftover temporary files and all but the 12 newest shot files (of the formats above).
void pruneShotsDirectory(const std::filesystem::path& directory);

// The MIME type of a shot file by its extension; "application/octet-stream" for no shot format.
std::string mimeTypeForPath(const std::filesystem::path& path);

// The file's size, 0 when it cannot be read.
int64_t fileSize(const std::filesystem::path& path);

// Whether a regular file (not a folder) is there.
bool isRegularFile(const std::filesystem::path& path);

}  // namespace shot_files
}  // namespace tavlin
