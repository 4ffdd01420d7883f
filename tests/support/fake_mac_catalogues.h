#pragma once

// Recording fakes of the picture and document catalogues. Each call is logged as one line
// ("media.list icloud 120", "files.thumb doc-1 960 0.8", "files.resolve a,b"); answers are scripted
// by id. Ids are never read as paths.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/mac_file_service.h"
#include "TavlinMac/services/mac_media_service.h"
#include "base/guarded.h"

namespace tavlin {

// The catalogue's view of files by id: resolves in request order, each known id once.
class ScriptedCatalogueFiles {
  public:
    void addFile(const std::string& id, std::filesystem::path url);
    std::vector<std::filesystem::path> resolve(const std::vector<std::string>& ids) const;

  private:
    Guarded<std::map<std::string, std::filesystem::path>> files_;
};

class RecordingMacMediaService final : public MacMediaService {
  public:
    ListResult list(MacMediaFolder folder, int64_t limit) override;
    std::optional<std::string> thumbnailJPEG(const std::string& id, int64_t maxPixel,
                                             double quality) override;
    std::optional<OriginalImage> originalImage(const std::string& id) override;
    std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& ids) override;

    std::vector<std::string> calls() const { return calls_.snapshot(); }
    void clearCalls();

    // Scripted answers.
    Guarded<ListResult> listed;
    Guarded<std::map<std::string, std::string>> thumbnails;
    Guarded<std::map<std::string, OriginalImage>> originals;
    ScriptedCatalogueFiles files;

  private:
    void record(std::string line);
    Guarded<std::vector<std::string>> calls_;
};

class RecordingMacFileService final : public MacFileService {
  public:
    ListResult list(MacMediaFolder folder, const std::optional<std::string>& folderID,
                    MacFileCategory category, int64_t limit) override;
    std::vector<MacFolderEntry> folders() override;
    // Answers at once, on the caller's thread.
    void thumbnail(const std::string& id, int64_t maxPixel, double quality,
                   std::function<void(std::optional<std::string>)> completion) override;
    std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& ids) override;
    StreamRawFileResult openRawStream(const std::string& id, int64_t maxBytes) override;

    std::vector<std::string> calls() const { return calls_.snapshot(); }
    void clearCalls();

    Guarded<ListResult> listed;
    Guarded<std::vector<MacFolderEntry>> folderList;
    Guarded<std::map<std::string, std::string>> thumbnails;
    ScriptedCatalogueFiles files;

  private:
    void record(std::string line);
    Guarded<std::vector<std::string>> calls_;
};

// A number as the call lines show it: the shortest form that reads back the same ("0.8", "120").
std::string catalogueNumber(double value);

}  // namespace tavlin
