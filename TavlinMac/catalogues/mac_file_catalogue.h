#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/catalogues/catalogue_lookup.h"
#include "TavlinMac/catalogues/catalogue_roots.h"
#include "TavlinMac/catalogues/identifier_index.h"
#include "TavlinMac/catalogues/raw_staging.h"
#include "TavlinMac/catalogues/thumbnail_cache.h"
#include "TavlinMac/catalogues/thumbnail_workers.h"
#include "TavlinMac/services/mac_file_service.h"
#include "base/guarded.h"

namespace tavlin {

// The user's documents under fixed roots (Desktop, Downloads, Documents, Pictures): a budgeted scan
// per listing, browsable subfolders, identifiers the phone fetches, downloads and thumbnails.
class MacFileCatalogue final : public MacFileService {
  public:
    static constexpr int kMaxScanDepth = 3;
    static constexpr int kScanBudget = 6000;
    static constexpr size_t kMaxIndexedIDs = 600;
    static constexpr size_t kMaxSubfolders = 60;
    static constexpr int64_t kMaxRawBytes = 524'288'000;

    // The roots a phone may browse, from the user's XDG folders.
    static std::vector<GivenRoot> defaultRoots();

    // Roots given as (kind, folder) take the kind's label; none: the default roots.
    explicit MacFileCatalogue(
        std::optional<std::vector<std::pair<MacMediaFolder, std::filesystem::path>>> roots = std::nullopt,
        std::filesystem::path stagingFolder = RawStaging::defaultFolder());

    ListResult list(MacMediaFolder folder, const std::optional<std::string>& folderID,
                    MacFileCategory category, int64_t limit) override;
    std::vector<MacFolderEntry> folders() override;
    // Made on the catalogue's thumbnail workers; answers on one of their threads, nothing after the
    // workers' time-out.
    void thumbnail(const std::string& id, int64_t maxPixel, double quality,
                   std::function<void(std::optional<std::string>)> completion) override;
    std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& ids) override;
    StreamRawFileResult openRawStream(const std::string& id, int64_t maxBytes) override;

    std::optional<std::string> urlForID(const std::string& id) { return lookup_.pathForID(id); }
    void forgetID(const std::string& id) { index_.forget(id); }
    std::optional<std::string> thumbnailNow(const std::string& id, int64_t maxPixel, double quality);

    const std::vector<CatalogueRoot>& configuredRoots() const { return roots_.roots(); }
    const CatalogueRoots& roots() const { return roots_; }
    // Answers the waiting thumbnail requests with nothing and waits for the ones being made; later
    // requests answer nothing at once.
    void stop() { thumbnailWorkers_.stop(); }

    // The file rule: empty names, names beginning ".", "~$" or ".~", temporary and package extensions.
    static bool shouldSkipFile(std::string_view name, std::string_view lowerExtension);
    // The application's own folders directly in a Downloads root.
    static bool isOwnAppFolder(std::string_view name, MacMediaFolder rootFolder, int depth);
    // The summed size of the regular files of a package, over its first 400 entries.
    static int64_t packageByteCount(const std::string& path);

  private:
    struct TrackedFolder {
        std::string canonicalPath;
        MacMediaFolder parentFolder = MacMediaFolder::desktop;
        std::string name;
        std::string pathLabel;
    };
    struct FolderWalk;
    struct Candidate;

    std::vector<CatalogueRoot> rootsFor(MacMediaFolder folder, MacFileCategory category) const;
    std::optional<std::vector<CatalogueRoot>> chooseRoots(MacMediaFolder folder,
                                                          const std::optional<std::string>& folderID,
                                                          MacFileCategory category);
    std::vector<Candidate> scan(const std::vector<CatalogueRoot>& roots, MacFileCategory category,
                                std::vector<std::string>& denied) const;
    void collectSubfolders(FolderWalk& walk, const std::string& path, const CatalogueRoot& root,
                           const std::string& pathLabel, int depth) const;

    CatalogueRoots roots_;
    IdentifierIndex index_{kMaxIndexedIDs};
    CatalogueLookup lookup_{roots_, index_, true};
    Guarded<std::map<std::string, TrackedFolder>> folderByID_;
    ThumbnailCache thumbnailCache_;
    RawStaging staging_;
    // Last, so that it stops before what its jobs use goes.
    ThumbnailWorkers thumbnailWorkers_{"com.oxenfold.tavlin.catalogue.files.thumbnails"};
};

}  // namespace tavlin
