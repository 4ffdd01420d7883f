#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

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
        };
        struct tooLarge {
            int64_t limit = 0;
        };
        struct notFound {};
        std::variant<file, tooLarge, notFound> value;
    };

    virtual ~MacFileService() = default;

    // Looks up an id of the catalogue; an id that the catalogue did not hand out (whatever it looks
    // like: a path, "..") or that has expired is notFound, a file above maxBytes tooLarge. Never throws.
    virtual StreamRawFileResult openRawStream(const std::string& id, int64_t maxBytes) = 0;
};

}  // namespace tavlin
