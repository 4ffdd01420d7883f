#include "TavlinMac/services/clipboard_service.h"

#include <algorithm>
#include <array>

#include "kit/json_text.h"

namespace tavlin {

namespace {

constexpr std::array<std::string_view, 11> imageExtensions = {"jpg",  "jpeg", "png",  "gif", "bmp", "webp",
                                                              "heic", "heif", "tiff", "tif", "avif"};
constexpr std::array<std::string_view, 8> videoExtensions = {"mp4", "mov", "m4v", "avi",
                                                             "mkv", "webm", "3gp", "mts"};

std::string lowerExtension(const std::filesystem::path& url) {
    std::string ext = url.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return asciiLowercased(ext);
}

}  // namespace

bool ClipboardService::isImageFileExtension(std::string_view ext) {
    return std::ranges::find(imageExtensions, ext) != imageExtensions.end();
}

bool ClipboardService::isVideoFileExtension(std::string_view ext) {
    return std::ranges::find(videoExtensions, ext) != videoExtensions.end();
}

std::string ClipboardService::fileKind(const std::filesystem::path& url, std::string_view mimeType) {
    const std::string mime = asciiLowercased(mimeType);
    const std::string ext = lowerExtension(url);
    if (mime.starts_with("image/") || isImageFileExtension(ext)) return "image";
    if (mime.starts_with("video/") || isVideoFileExtension(ext)) return "video";
    return "file";
}

}  // namespace tavlin
