#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/catalogues/thumbnail_cache.h"

namespace tavlin {

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The picture's size from its header alone, turned by a quarter when its orientation says so
// (EXIF 5 to 8); 0 × 0 when no reader knows the format. fd is an open regular file.
PixelSize imagePixelSize(int fd);

// The most pixels a picture may have, by its header, for a thumbnail to be made of it: 100 megapixels
// covers the cameras' largest photos (JPEG decodes straight at the small size) while bounding what a
// format decoded whole may take.
inline constexpr int64_t kMaxThumbnailSourcePixels = 100'000'000;

// A JPEG of the picture decoded straight at a size whose longer side is at most maxPixel, upright;
// none when its header gives no size or more than kMaxThumbnailSourcePixels, or it cannot be decoded.
std::optional<std::string> imageThumbnailJPEG(int fd, const ThumbnailRequest& request);

// The picture the desktop's thumbnail cache holds for a document ($XDG_CACHE_HOME/thumbnails, the
// largest size first) when its Thumb::URI names the file and its Thumb::MTime is the file's
// modification second, scaled down to maxPixel and flattened on white, as JPEG. Nothing is generated.
std::optional<std::string> cachedDocumentThumbnailJPEG(const std::string& canonicalPath,
                                                       int64_t modifiedSeconds,
                                                       const ThumbnailRequest& request);

// The file URI the thumbnail cache knows a path by (GLib's escaping).
std::string thumbnailCacheURI(std::string_view canonicalPath);

}  // namespace tavlin
