#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/mac_file_service.h"

namespace tavlin {

// A document catalogue of files a test registers by id. Only registered ids are found; the id is
// never read as a path. Records every lookup.
class FakeFileCatalogue final : public MacFileService {
  public:
    struct Entry {
        std::filesystem::path url;
        std::string mimeType = "application/octet-stream";
        std::string fileName;
        // The size announced; the file's size when left out.
        std::optional<int64_t> size = std::nullopt;
        std::optional<std::filesystem::path> stagedCopy = std::nullopt;
    };
    struct Lookup {
        std::string id;
        int64_t maxBytes = 0;
    };

    void add(const std::string& id, Entry entry);
    // Registers a new file of the given content in directory under fileName and the id.
    std::filesystem::path addFile(const std::string& id, const std::filesystem::path& directory,
                                  const std::string& fileName, const std::string& content,
                                  const std::string& mimeType = "application/octet-stream");

    StreamRawFileResult openRawStream(const std::string& id, int64_t maxBytes) override;

    std::vector<Lookup> lookups() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::vector<Lookup> lookups_;
};

}  // namespace tavlin
