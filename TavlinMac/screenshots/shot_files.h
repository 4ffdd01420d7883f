#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/transport/server/services/screen_capture_service.h"

namespace tavlin {

// Files of the shot store: the folder, atomic writes, names and the clean-up at start.
namespace shot_files {

inline constexpr size_t maxStoredShots = 12;
// More than any screen's shot takes as PNG or TIFF; a larger file in the store is not read.
inline constexpr size_t maxShotFileBytes = 268'435'456;

// Creates the folder and its parents and tightens the folder to 0700. The creation's error, if any.
std::optional<std::string> ensureDirectory(const std::filesystem::path& directory);

// Creates the folder as above and writes the bytes to `url` atomically (writeFileAtomically), private
// to the user whatever the umask.
std::optional<ScreenCaptureError> writeAtomically(std::string_view data, const std::filesystem::path& url);

// The prefix and 8 lower-case hexadecimal digits.
std::string makeShotID(std::string_view prefix);

// Removes leftover temporary files and all but the 12 newest shot files (.png, .tif).
void pruneShotsDirectory(const std::filesystem::path& directory);

// "image/png", "image/jpeg" or "image/tiff" by the file's extension.
std::string mimeTypeForPath(const std::filesystem::path& path);

// The file's size, 0 when it cannot be read.
int64_t fileSize(const std::filesystem::path& path);

// Whether a regular file (not a folder) is there.
bool isRegularFile(const std::filesystem::path& path);

}  // namespace shot_files
}  // namespace tavlin
