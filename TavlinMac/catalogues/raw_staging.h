#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/owned_descriptor.h"

namespace tavlin {

// The folder of our own (mode 0700, under the temporary directory) where package archives are
// staged for a download; the receiver of each file removes it after the transfer.
class RawStaging {
  public:
    // Creates or checks the folder (ours, a real directory, 0700) and removes leftover
    // "tavlin-raw-" files of an earlier run.
    explicit RawStaging(std::filesystem::path folder = defaultFolder());

    static std::filesystem::path defaultFolder();

    struct StagedFile {
        std::filesystem::path path;
        OwnedDescriptor descriptor;  // open for reading and writing
    };
    // A new file "tavlin-raw-XXXXXXXX-XXX.<extension>", created 0600 with O_EXCL | O_NOFOLLOW.
    std::optional<StagedFile> create(const std::string& extension) const;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool usable_ = false;
};

}  // namespace tavlin
