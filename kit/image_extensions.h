#pragma once

#include <span>
#include <string_view>

namespace tavlin {

// The one table of image file extensions (lower case, without the dot).
struct ImageExtension {
    std::string_view extension;
    // The common photo and picture formats a phone shows as they are: the pictures of the media
    // catalogue, decoded for thumbnails, and the clipboard's image kind. The others (layered, vector
    // and camera raw files) are images only to the file list's categories.
    bool displayable = false;
    std::string_view mimeType;  // for displayable ones; empty: the MIME database decides
};

std::span<const ImageExtension> imageExtensionTable();

// Whether the lower-case extension is in the table at all.
bool isImageExtension(std::string_view lowerExtension);
// Whether it is a displayable one.
bool isDisplayableImageExtension(std::string_view lowerExtension);
// Its MIME type from the table; empty when the table has none.
std::string_view imageExtensionMimeType(std::string_view lowerExtension);

}  // namespace tavlin
