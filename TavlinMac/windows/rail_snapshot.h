#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TavlinMac/windows/rail_ranking.h"
#include "TavlinMac/windows/window_services.h"
#include "base/guarded.h"

namespace tavlin {

// One usable entry of the window server's list.
struct CGWindowEntry {
    int64_t wid = 0;
    int32_t pid = 0;
    Rect rect;
    bool isOnScreen = false;
    int zIndex = 0;  // position in the whole front-to-back list, 0 frontmost
    std::string cgName;

    bool operator==(const CGWindowEntry&) const = default;
};

// A window-server entry that no accessibility window claimed.
struct CrossSpaceCGWindowInfo {
    int64_t wid = 0;
    Rect rect;
    bool isOnScreen = false;
    int zIndex = 0;
    std::string cgName;

    bool operator==(const CrossSpaceCGWindowInfo&) const = default;
};

// What accessibility last said about a listed window, so it keeps its title and frame while it is
// on another desktop, where accessibility cannot see it.
struct CachedRailWindowMeta {
    int32_t pid = 0;
    std::string title;
    Rect frame;

    bool operator==(const CachedRailWindowMeta&) const = default;
};
using RailMetaMap = std::map<int64_t, CachedRailWindowMeta>;

// Removes the given window numbers, then stores every new meta over what was there.
void mergeRailMetaCache(RailMetaMap& cache, const std::set<int64_t>& removed, const RailMetaMap& metas);

// The rail's meta cache; whole-entry replaces keep it consistent under concurrent snapshots.
class RailMetaCache {
  public:
    // The process's cache.
    static RailMetaCache& shared();

    // Drops what is not live and returns a copy of the rest.
    RailMetaMap pruneTo(const std::set<int64_t>& live);
    void merge(const std::set<int64_t>& removed, const RailMetaMap& metas);
    RailMetaMap copy() const { return cache_.snapshot(); }

  private:
    Guarded<RailMetaMap> cache_;
};

bool isFullOnStage(const CGWindowEntry& entry);
bool isStageStrip(const CGWindowEntry& entry);
// At least 640 × 400 and within 6 points of some display's bounds.
bool fillsDisplay(const std::vector<Rect>& displays, const Rect& rect);
// The bounds of up to 16 active displays; the main display's when the list is empty.
std::vector<Rect> activeDisplayBounds(Displays* displays);

// Which of an application's unclaimed window-server entries join the rail.
std::vector<CrossSpaceCGWindowInfo> admitCrossSpaceWindows(const std::vector<CrossSpaceCGWindowInfo>& windows,
                                                           const std::vector<Rect>& displays,
                                                           const std::vector<Rect>& minimizedFrames,
                                                           const std::set<int64_t>& knownNumbers,
                                                           bool hasStandardWindows);

// Every window the rail can switch to, ranked. Never fails; any thread.
std::vector<RailWindowItem> railSnapshot(const WindowServices& services,
                                         RailMetaCache& cache = RailMetaCache::shared());

// The rail id of the process's front window among `items`; none when there are no items.
std::optional<std::string> railIDForFrontWindow(const WindowServices& services,
                                                const std::vector<RailWindowItem>& items, int32_t pid,
                                                const std::string& titleHint);

}  // namespace tavlin
