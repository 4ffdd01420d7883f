#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/models_media.h"

namespace tavlin {

// This computer's image catalogue. This base is the stand-in used while no catalogue exists: it finds
// nothing.
class MacMediaService {
  public:
    struct ListResult {
        std::vector<MacMediaItemInfo> items;
        int64_t totalCount = 0;
        std::vector<std::string> deniedFolders;  // root kinds' raw values
    };
    struct OriginalImage {
        std::string data;
        std::string mimeType;
        std::string fileName;
    };

    virtual ~MacMediaService() = default;

    // At most limit items (clamped to 150 by the service), newest first.
    virtual ListResult list(MacMediaFolder /*folder*/, int64_t /*limit*/) { return {}; }
    // Longest side at most maxPixel (clamped 120...2800), quality clamped 0.3...0.96.
    virtual std::optional<std::string> thumbnailJPEG(const std::string& /*id*/, int64_t /*maxPixel*/,
                                                     double /*quality*/) {
        return std::nullopt;
    }
    virtual std::optional<OriginalImage> originalImage(const std::string& /*id*/) { return std::nullopt; }
    // The files behind the ids, in request order, duplicates, unknown ids and vanished files left out.
    virtual std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& /*ids*/) { return {}; }
};

}  // namespace tavlin
