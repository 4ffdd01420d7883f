#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/catalogues/catalogue_roots.h"
#include "TavlinMac/catalogues/identifier_index.h"
#include "base/owned_descriptor.h"

namespace tavlin {

// "pages", "key", "numbers", "rtfd": folders listed and downloaded as one document.
bool isDocumentPackageExtension(std::string_view lowerExtension);

// Turns a listed identifier back into its file, for one catalogue. An identifier whose file has
// gone, left the roots or their devices, became unreadable, or became a folder (other than a
// document package where packages are allowed) is forgotten.
class CatalogueLookup {
  public:
    CatalogueLookup(const CatalogueRoots& roots, IdentifierIndex& index, bool documentPackages)
        : roots_(roots), index_(index), documentPackages_(documentPackages) {}

    // The file's canonical path with links resolved, or none.
    std::optional<std::string> pathForID(const std::string& id) const;

    // The identified file opened once beneath its root without following links: a regular file
    // (opened without blocking on anything else that appears there) or, where allowed, a document
    // package folder. Anything else, or a failed open, forgets the identifier.
    struct Opened {
        OwnedDescriptor descriptor;
        struct stat info {};
        std::string path;
        bool isPackage() const { return S_ISDIR(info.st_mode); }
    };
    std::optional<Opened> open(const std::string& id) const;

    // The files of the identifiers, in order, each once, unknown and stale ones left out.
    std::vector<std::filesystem::path> resolve(const std::vector<std::string>& ids) const;

  private:
    const CatalogueRoots& roots_;
    IdentifierIndex& index_;
    bool documentPackages_;
};

// Microseconds since 1970 of a status's modification time, the fraction dropped.
int64_t modificationMicroseconds(const struct stat& info);

}  // namespace tavlin
