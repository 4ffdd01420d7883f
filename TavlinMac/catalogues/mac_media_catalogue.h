#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/catalogues/catalogue_lookup.h"
#include "TavlinMac/catalogues/catalogue_roots.h"
#include "TavlinMac/catalogues/identifier_index.h"
#include "TavlinMac/catalogues/thumbnail_cache.h"
#include "TavlinMac/catalogues/thumbnail_workers.h"
#include "TavlinMac/transport/server/services/mac_media_service.h"

namespace tavlin {

// The pictures in the user's folders (Desktop, Downloads, Pictures, Documents): the newest ones with
// their pixel sizes, identifiers, thumbnails and originals.
class MacMediaCatalogue final : public MacMediaService {
  public:
    static constexpr int kMaxScanDepth = 3;
    static constexpr int kScanBudget = 6000;
    static constexpr int64_t kMinImageBytes = 512;
    static constexpr size_t kMaxIndexedIDs = 512;
    static constexpr int64_t kMaxOriginalBytes = 104'857'600;

    static std::vector<GivenRoot> defaultRoots();

    explicit MacMediaCatalogue(
        std::optional<std::vector<std::pair<MacMediaFolder, std::filesystem::path>>> roots = std::nullopt);

    ListResult list(MacMediaFolder folder, int64_t limit) override;
    // Made on the catalogue's thumbnail workers; the caller waits at most their time-out.
    std::optional<std::string> thumbnailJPEG(const std::string& id, int64_t maxPixel,
                                             double quality) override;
    std::optional<OriginalImage> originalImage(const std::string& id) override;
    std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& ids) override;

    std::optional<std::string> urlForID(const std::string& id) { return lookup_.pathForID(id); }
    void forgetID(const std::string& id) { index_.forget(id); }
    const std::vector<CatalogueRoot>& configuredRoots() const { return roots_.roots(); }
    // As MacFileCatalogue::stop.
    void stop() { thumbnailWorkers_.stop(); }

  private:
    struct Candidate;
    std::optional<std::string> thumbnailNow(const std::string& id, int64_t maxPixel, double quality);
    std::vector<Candidate> scan(const std::vector<CatalogueRoot>& roots,
                                std::vector<std::string>& denied) const;

    CatalogueRoots roots_;
    IdentifierIndex index_{kMaxIndexedIDs};
    CatalogueLookup lookup_{roots_, index_, false};
    ThumbnailCache thumbnailCache_;
    // Last, so that it stops before what its jobs use goes.
    ThumbnailWorkers thumbnailWorkers_{"com.oxenfold.tavlin.catalogue.media.thumbnails"};
};

}  // namespace tavlin
