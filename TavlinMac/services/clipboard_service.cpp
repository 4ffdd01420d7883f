#include "TavlinMac/services/clipboard_service.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "kit/image_extensions.h"

namespace tavlin {

namespace {

constexpr std::array<std::string_view, 8> videoExtensions = {"mp4", "mov", "m4v", "avi",
                                                             "mkv", "webm", "3gp", "mts"};

}  // namespace

bool ClipboardService::isImageFileExtension(std::string_view ext) {
    return isDisplayableImageExtension(ext);
}

bool ClipboardService::isVideoFileExtension(std::string_view ext) {
    return std::ranges::find(videoExtensions, ext) != videoExtensions.end();
}

std::string ClipboardService::fileKind(const std::filesystem::path& url, std::string_view mimeType) {
    const std::string mime = asciiLowercased(mimeType);
    const std::string ext = lowerCasedExtension(url.native());
    if (mime.starts_with("image/") || isImageFileExtension(ext)) return "image";
    if (mime.starts_with("video/") || isVideoFileExtension(ext)) return "video";
    return "file";
}

}  // namespace tavlin
