#include "kit/image_extensions.h"

#include <algorithm>
#include <array>

namespace tavlin {

namespace {

constexpr std::array<ImageExtension, 25> table = {{
    {"png", true, "image/png"},
    {"jpg", true, "image/jpeg"},
    {"jpeg", true, "image/jpeg"},
    {"heic", true, "image/heic"},
    {"heif", true, "image/heif"},
    {"webp", true, "image/webp"},
    {"gif", true, "image/gif"},
    {"tiff", true, "image/tiff"},
    {"tif", true, "image/tiff"},
    {"bmp", true, "image/bmp"},
    {"avif", true, "image/avif"},
    {"svg", false, ""},
    {"ico", false, ""},
    {"icns", false, ""},
    {"psd", false, ""},
    {"ai", false, ""},
    {"eps", false, ""},
    {"raw", false, ""},
    {"dng", false, ""},
    {"cr2", false, ""},
    {"cr3", false, ""},
    {"nef", false, ""},
    {"arw", false, ""},
    {"orf", false, ""},
    {"raf", false, ""},
}};

const ImageExtension* find(std::string_view lowerExtension) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const ImageExtension& row) { return row.extension == lowerExtension; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::span<const ImageExtension> imageExtensionTable() {
    return table;
}

bool isImageExtension(std::string_view lowerExtension) {
    return find(lowerExtension) != nullptr;
}

bool isDisplayableImageExtension(std::string_view lowerExtension) {
    const ImageExtension* row = find(lowerExtension);
    return row && row->displayable;
}

std::string_view imageExtensionMimeType(std::string_view lowerExtension) {
    const ImageExtension* row = find(lowerExtension);
    return row ? row->mimeType : std::string_view();
}

}  // namespace tavlin
