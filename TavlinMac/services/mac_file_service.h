#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <functional>
#include <variant>
#include <vector>

#include "base/owned_descriptor.h"
#include "kit/models_media.h"

namespace tavlin {

// This computer's document catalogue: the files a phone may list and fetch, by catalogue id.
class MacFileService {
  public:
    // What a raw download of one id gets.
    struct StreamRawFileResult {
        struct file {
            std::filesystem::path url;  // what to read
            int64_t size = 0;           // bytes announced to the phone
            std::string mimeType;
            std::string fileName;
            // A temporary copy made for the transfer (a package folder zipped into one file); the
            // caller removes it when the transfer has ended.
            std::optional<std::filesystem::path> stagedCopy;
            // The file as the catalogue opened and checked it, read from its start; when present the
            // receiver sends size bytes from it and does not open url again.
            OwnedDescriptor descriptor = OwnedDescriptor();
        };
        struct tooLarge {
            int64_t limit = 0;
        };
        struct notFound {};
        std::variant<file, tooLarge, notFound> value;
    };

    struct ListResult {
        std::vector<MacFileItemInfo> items;
        int64_t totalCount = 0;
        std::vector<std::string> deniedFolders;  // root kinds' raw values
    };
    virtual ~MacFileService() = default;

    // The documents of a root kind or of a remembered subfolder (folderID), filtered by category; at
    // most limit items (clamped 1...150 by the service), newest first.
    virtual ListResult list(MacMediaFolder /*folder*/, const std::optional<std::string>& /*folderID*/,
                            MacFileCategory /*category*/, int64_t /*limit*/) {
        return {};
    }
    // The browsable roots and the remembered subfolders.
    virtual std::vector<MacFolderEntry> folders() { return {}; }
    // Asynchronous: a JPEG (longest side clamped 120...1800, quality 0.3...0.96) or nothing; the
    // completion runs once, on some worker thread.
    virtual void thumbnail(const std::string& /*id*/, int64_t /*maxPixel*/, double /*quality*/,
                           std::function<void(std::optional<std::string>)> completion) {
        if (completion) completion(std::nullopt);
    }
    // The files behind the ids, in request order, duplicates, unknown ids and vanished files left out.
    virtual std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& /*ids*/) { return {}; }

    // Looks up an id of the catalogue; an id that the catalogue did not hand out (whatever it looks
    // like: a path, "..") or that has expired is notFound, a file above maxBytes tooLarge. Never throws.
    virtual StreamRawFileResult openRawStream(const std::string& id, int64_t maxBytes) = 0;
};

}  // namespace tavlin
