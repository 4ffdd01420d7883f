#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/owned_descriptor.h"
#include "kit/models_media.h"

namespace tavlin {

struct CatalogueRoot {
    MacMediaFolder folder = MacMediaFolder::desktop;  // never `all`
    std::string canonicalPath;
    std::string label;
};

// A root as configured: its kind, its folder and its own label (none: the kind's label).
using GivenRoot = std::tuple<MacMediaFolder, std::filesystem::path, std::optional<std::string>>;

// The roots given as (kind, folder), each with its kind's label; none: the defaults.
std::vector<GivenRoot> givenOrDefaultRoots(
    const std::optional<std::vector<std::pair<MacMediaFolder, std::filesystem::path>>>& roots,
    std::vector<GivenRoot> (*defaults)());

// The devices of the roots at one moment (none for a root that cannot be read), so that a scan
// reads each root's status once.
using RootDevices = std::vector<std::optional<dev_t>>;

// The fixed roots of a catalogue and the one test of whether a path lies inside them: below a
// root's canonical path and on that root's device, so that neither a link out of the roots nor a
// volume mounted below one lets anything else in.
class CatalogueRoots {
  public:
    // Canonical paths; empty ones and repeats (the first wins) are dropped, `all` becomes desktop.
    explicit CatalogueRoots(const std::vector<GivenRoot>& given);

    const std::vector<CatalogueRoot>& roots() const { return roots_; }
    RootDevices devices() const;

    // The first root holding the canonical path on its own device. Without pathDevice the path's
    // status is read; without rootDevices the roots' are.
    std::optional<size_t> rootContaining(std::string_view canonicalPath,
                                         std::optional<dev_t> pathDevice = std::nullopt,
                                         const RootDevices* rootDevices = nullptr) const;
    bool contains(std::string_view canonicalPath) const { return rootContaining(canonicalPath).has_value(); }

    // Opens a canonical path below a root without following any link on the way (openat2 with
    // RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, else a walk one component at a time), and checks that
    // it is on the root's device. The status of what was opened goes to info. None on failure.
    OwnedDescriptor openBeneath(std::string_view canonicalPath, int flags, struct stat& info) const;

  private:
    std::vector<CatalogueRoot> roots_;
};

// Opens name inside the directory without following links on the way; the walk used where openat2
// is not available.
OwnedDescriptor openWithoutLinks(int directory, std::string_view relativePath, int flags);

}  // namespace tavlin
