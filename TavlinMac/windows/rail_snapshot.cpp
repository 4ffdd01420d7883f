#include "TavlinMac/windows/rail_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/window_title.h"

namespace tavlin {

namespace {

// A hung application stalls the rail at most this long per message.
constexpr double railProbeTimeout = 0.08;
constexpr double matchTolerance = 20;
constexpr double minimizedTolerance = 24;
constexpr double displayTolerance = 6;
constexpr std::size_t maxDisplays = 16;
constexpr double missingStripY = missingRailRank;

bool near(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance;
}

bool within(const Rect& a, const Rect& b, double tolerance) {
    return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.width, b.width, tolerance) &&
           near(a.height, b.height, tolerance);
}

double distanceSum(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.width - b.width) +
           std::abs(a.height - b.height);
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.minX(), b.minX());
    const double top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX());
    const double bottom = std::min(a.maxY(), b.maxY());
    if (right < left || bottom < top) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

// Off-screen stand-ins the window server keeps for some applications.
bool isPlaceholder(const WindowInfo& window) {
    const Rect& r = window.frame;
    return near(r.x, 0, 1) && ((near(r.width, 500, 1) && near(r.height, 500, 1)) ||
                               (near(r.width, 64, 1) && near(r.height, 64, 1)));
}

bool keepsEntry(const WindowInfo& window, int32_t ownPID) {
    return window.layer == 0 && window.alpha > 0.01 && window.pid > 0 && window.pid != ownPID &&
           !systemWindowOwnerNames().contains(window.ownerName) && window.frame.width >= 60 &&
           window.frame.height >= 50 && (window.onScreen || !isPlaceholder(window)) && window.windowID > 0 &&
           window.windowID <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

struct ServerPass {
    std::map<int32_t, std::vector<CGWindowEntry>> byPID;
    std::set<int64_t> live;
};

ServerPass readWindowServer(const WindowServices& services) {
    ServerPass pass;
    if (!services.windows) return pass;
    int z = 0;
    for (const auto& window : services.windows->windowList(false, true)) {
        const int zIndex = z++;
        if (!keepsEntry(window, services.ownPID)) continue;
        const auto wid = static_cast<int64_t>(window.windowID);
        pass.live.insert(wid);
        pass.byPID[window.pid].push_back(
            {wid, window.pid, window.frame, window.onScreen, zIndex, window.title});
    }
    return pass;
}

bool isLargeAndVisible(const Rect& rect, const std::vector<Rect>& displays) {
    if (rect.width < 300 || rect.height < 200) return false;
    if (displays.empty()) return rect.x >= -40 && rect.y >= 0;
    return std::any_of(displays.begin(), displays.end(), [&](const Rect& d) {
        const auto overlap = intersection(d, rect);
        return overlap && overlap->width >= 80 && overlap->height >= 80;
    });
}

bool looksLikeStripThumbnail(const Rect& rect, const std::vector<Rect>& displays) {
    if (rect.width < 72 || rect.width >= 260 || rect.height < 72 || rect.height >= 220) return false;
    if (displays.empty()) return rect.x >= 0 && rect.x <= 64;
    return std::any_of(displays.begin(), displays.end(), [&](const Rect& d) {
        return d.x <= rect.x && rect.x <= d.x + 64 && rect.minY() < d.maxY() && rect.maxY() > d.minY();
    });
}

// The entry a standard window stands for: the nearest within the match tolerance, else the first
// full-size on-screen one, else the first thumbnail, else the first left.
std::optional<std::size_t> matchEntry(const std::vector<CGWindowEntry>& entries,
                                      const std::vector<bool>& used, const Rect& frame) {
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (used[i] || !within(entries[i].rect, frame, matchTolerance)) continue;
        const double d = distanceSum(entries[i].rect, frame);
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best) return best;
    const auto firstUnused = [&](auto&& test) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!used[i] && test(entries[i])) return i;
        }
        return std::nullopt;
    };
    if (auto i = firstUnused([](const CGWindowEntry& e) { return isFullOnStage(e); })) return i;
    if (auto i = firstUnused([](const CGWindowEntry& e) { return isStageStrip(e); })) return i;
    return firstUnused([](const CGWindowEntry&) { return true; });
}

std::string truncatedSizeKey(const Rect& frame) {
    return std::to_string(static_cast<long long>(frame.width)) + "x" +
           std::to_string(static_cast<long long>(frame.height));
}

struct SnapshotRun {
    std::vector<RankedItem> items;
    RailMetaMap newMetas;
    std::set<int64_t> minimized;
};

void addApplication(const WindowServices& services, const RailApplication& application,
                    const std::vector<CGWindowEntry>& entries, const std::vector<Rect>& displays,
                    const RailMetaMap& cached, SnapshotRun& run) {
    const int32_t pid = application.app.pid;
    const std::string& name = application.app.name;
    std::vector<AXWindowProbe> probes;
    if (services.accessibility) {
        probes = axWindowProbes(*services.accessibility, pid, railProbeTimeout, services.ownPID);
    }
    std::vector<const AXWindowProbe*> standard;
    std::vector<Rect> minimizedFrames;
    for (const auto& probe : probes) {
        if (probe.frame && isRailStandardWindow(probe.role, probe.subrole, probe.isMinimized, *probe.frame)) {
            standard.push_back(&probe);
        }
        if (probe.isMinimized && probe.frame) minimizedFrames.push_back(*probe.frame);
    }

    if (!minimizedFrames.empty() && !entries.empty()) {
        for (const auto& entry : entries) {
            const bool matches =
                std::any_of(minimizedFrames.begin(), minimizedFrames.end(),
                            [&](const Rect& f) { return within(entry.rect, f, minimizedTolerance); });
            if (matches) run.minimized.insert(entry.wid);
        }
        if (standard.empty() && minimizedFrames.size() >= entries.size()) {
            for (const auto& entry : entries) run.minimized.insert(entry.wid);
        }
    }

    std::vector<bool> used(entries.size(), false);
    for (std::size_t i = 0; i < standard.size(); ++i) {
        const AXWindowProbe& probe = *standard[i];
        RankedItem ranked;
        RailWindowItem& item = ranked.item;
        item.pid = pid;
        item.appName = name;
        item.bundleID = application.app.identifier;
        item.title = cleanWindowTitle(probe.title, name);
        item.frame = *probe.frame;
        if (const auto match = matchEntry(entries, used, *probe.frame)) {
            const CGWindowEntry& entry = entries[*match];
            used[*match] = true;
            run.newMetas[entry.wid] = {pid, item.title, *probe.frame};
            item.id = "wid:" + std::to_string(entry.wid);
            item.windowNumber = entry.wid;
            item.isOnScreen = entry.isOnScreen;
            ranked.isFullOnStage = isFullOnStage(entry);
            ranked.isStageStrip = isStageStrip(entry);
            ranked.stripY = ranked.isStageStrip ? entry.rect.minY() : missingStripY;
            ranked.cgZIndex = entry.zIndex;
        } else if (standard.size() == 1) {
            item.id = "pid:" + std::to_string(pid) + ":main";
        } else {
            const std::string key = item.title.empty() ? truncatedSizeKey(item.frame) : item.title;
            item.id = "pid:" + std::to_string(pid) + ":ax:" + key + ":" + std::to_string(i);
        }
        run.items.push_back(std::move(ranked));
    }

    std::vector<CrossSpaceCGWindowInfo> crossSpace;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (!used[i] && !run.minimized.contains(e.wid))
            crossSpace.push_back({e.wid, e.rect, e.isOnScreen, e.zIndex, e.cgName});
    }
    if (crossSpace.empty()) return;
    std::set<int64_t> known;
    for (const auto& [wid, meta] : cached) {
        if (meta.pid == pid && !run.minimized.contains(wid)) known.insert(wid);
    }
    for (const auto& window :
         admitCrossSpaceWindows(crossSpace, displays, minimizedFrames, known, !standard.empty())) {
        RankedItem ranked;
        RailWindowItem& item = ranked.item;
        item.id = "wid:" + std::to_string(window.wid);
        item.windowNumber = window.wid;
        item.pid = pid;
        item.appName = name;
        item.bundleID = application.app.identifier;
        const auto meta = cached.find(window.wid);
        if (meta != cached.end() && !meta->second.title.empty()) {
            item.title = meta->second.title;
        } else {
            item.title = cleanWindowTitle(window.cgName, name);
            if (item.title.empty()) item.title = name;
        }
        item.frame = meta != cached.end() ? meta->second.frame : window.rect;
        ranked.cgZIndex = window.zIndex;
        run.items.push_back(std::move(ranked));
    }
}

}  // namespace

void mergeRailMetaCache(RailMetaMap& cache, const std::set<int64_t>& removed, const RailMetaMap& metas) {
    for (int64_t wid : removed) cache.erase(wid);
    for (const auto& [wid, meta] : metas) cache[wid] = meta;
}

RailMetaCache& RailMetaCache::shared() {
    static RailMetaCache cache;
    return cache;
}

RailMetaMap RailMetaCache::pruneTo(const std::set<int64_t>& live) {
    return cache_.withLock([&](RailMetaMap& cache) {
        std::erase_if(cache, [&](const auto& entry) { return !live.contains(entry.first); });
        return cache;
    });
}

void RailMetaCache::merge(const std::set<int64_t>& removed, const RailMetaMap& metas) {
    cache_.withLock([&](RailMetaMap& cache) { mergeRailMetaCache(cache, removed, metas); });
}

bool isFullOnStage(const CGWindowEntry& entry) {
    return entry.isOnScreen && entry.rect.width >= 240 && entry.rect.height >= 160;
}

bool isStageStrip(const CGWindowEntry& entry) {
    return entry.isOnScreen && entry.rect.width >= 60 && entry.rect.height >= 50 &&
           (entry.rect.width < 240 || entry.rect.height < 160);
}

bool fillsDisplay(const std::vector<Rect>& displays, const Rect& rect) {
    if (rect.width < 640 || rect.height < 400) return false;
    return std::any_of(displays.begin(), displays.end(),
                       [&](const Rect& d) { return within(d, rect, displayTolerance); });
}

std::vector<Rect> activeDisplayBounds(Displays* displays) {
    std::vector<Rect> bounds;
    if (!displays) return bounds;
    for (const auto& display : displays->activeDisplays()) {
        if (bounds.size() == maxDisplays) break;
        if (!display.bounds.isEmpty()) bounds.push_back(display.bounds);
    }
    if (bounds.empty()) {
        if (const auto main = displays->mainDisplay(); main && !main->bounds.isEmpty())
            bounds.push_back(main->bounds);
    }
    return bounds;
}

std::vector<CrossSpaceCGWindowInfo> admitCrossSpaceWindows(const std::vector<CrossSpaceCGWindowInfo>& windows,
                                                           const std::vector<Rect>& displays,
                                                           const std::vector<Rect>& minimizedFrames,
                                                           const std::set<int64_t>& knownNumbers,
                                                           bool hasStandardWindows) {
    if (windows.empty()) return {};
    // A window standing where a minimised window was is that window's shadow entry.
    std::vector<bool> consumed(minimizedFrames.size(), false);
    std::vector<const CrossSpaceCGWindowInfo*> kept;
    for (const auto& window : windows) {
        bool dropped = false;
        for (std::size_t i = 0; i < minimizedFrames.size(); ++i) {
            if (!consumed[i] && within(window.rect, minimizedFrames[i], minimizedTolerance)) {
                consumed[i] = true;
                dropped = true;
                break;
            }
        }
        if (!dropped) kept.push_back(&window);
    }
    const auto remaining = static_cast<std::size_t>(std::count(consumed.begin(), consumed.end(), false));
    if (!hasStandardWindows && remaining > 0 && remaining >= kept.size()) return {};
    if (kept.empty()) return {};

    std::vector<CrossSpaceCGWindowInfo> admitted;
    std::set<int64_t> taken;
    const auto admit = [&](const CrossSpaceCGWindowInfo& window) {
        if (taken.insert(window.wid).second) admitted.push_back(window);
    };
    for (const auto* window : kept) {
        if (knownNumbers.contains(window->wid)) admit(*window);
    }
    for (const auto* window : kept) {
        if (fillsDisplay(displays, window->rect)) admit(*window);
    }
    if (!hasStandardWindows && admitted.empty()) {
        const CrossSpaceCGWindowInfo* best = nullptr;
        for (const auto* window : kept) {
            if (!isLargeAndVisible(window->rect, displays) &&
                !looksLikeStripThumbnail(window->rect, displays))
                continue;
            if (!best || window->zIndex < best->zIndex) best = window;
        }
        if (best) admit(*best);
    }
    return admitted;
}

std::vector<RailWindowItem> railSnapshot(const WindowServices& services, RailMetaCache& cache) {
    const ServerPass pass = readWindowServer(services);
    const std::vector<Rect> displays = activeDisplayBounds(services.displays.get());
    const RailMetaMap cached = cache.pruneTo(pass.live);

    SnapshotRun run;
    const auto applications =
        services.runningApplications ? services.runningApplications() : std::vector<RailApplication>{};
    static const std::vector<CGWindowEntry> noEntries;
    for (const auto& application : applications) {
        const int32_t pid = application.app.pid;
        if (pid <= 0 || pid == services.ownPID || !application.regular || application.terminated) continue;
        if (systemWindowOwnerNames().contains(application.app.name)) continue;
        const auto entries = pass.byPID.find(pid);
        addApplication(services, application, entries == pass.byPID.end() ? noEntries : entries->second,
                       displays, cached, run);
    }
    if (!run.newMetas.empty() || !run.minimized.empty()) cache.merge(run.minimized, run.newMetas);

    sortRankedItems(run.items);
    std::vector<RailWindowItem> items;
    items.reserve(run.items.size());
    for (auto& ranked : run.items) items.push_back(std::move(ranked.item));
    return items;
}

std::optional<std::string> railIDForFrontWindow(const WindowServices& services,
                                                const std::vector<RailWindowItem>& items, int32_t pid,
                                                const std::string& titleHint) {
    std::vector<const RailWindowItem*> candidates;
    for (const auto& item : items) {
        if (item.pid == pid) candidates.push_back(&item);
    }
    if (candidates.empty()) {
        for (const auto& item : items) {
            if (item.isOnScreen) return item.id;
        }
        if (!items.empty()) return items.front().id;
        return std::nullopt;
    }
    if (candidates.size() == 1) return candidates.front()->id;

    const auto titled = [&](const std::vector<const RailWindowItem*>& list,
                            const std::string& title) -> std::optional<std::string> {
        for (const auto* item : list) {
            if (item->title == title) return item->id;
        }
        return std::nullopt;
    };
    std::vector<AXWindowProbe> probes;
    if (services.accessibility) {
        probes = axWindowProbes(*services.accessibility, pid, railProbeTimeout, services.ownPID);
    }
    const auto front = std::find_if(probes.begin(), probes.end(), [](const AXWindowProbe& p) {
        return p.frame && isRailStandardWindow(p.role, p.subrole, p.isMinimized, *p.frame) &&
               p.isFocusedOrMain;
    });
    if (front != probes.end()) {
        const std::string title = cleanWindowTitle(front->title, candidates.front()->appName);
        std::vector<const RailWindowItem*> matches;
        for (const auto* item : candidates) {
            if (within(item->frame, *front->frame, matchTolerance)) matches.push_back(item);
        }
        if (matches.size() == 1) return matches.front()->id;
        if (matches.size() > 1) {
            if (!title.empty()) {
                if (auto id = titled(matches, title)) return id;
            }
            return matches.front()->id;
        }
        if (!title.empty()) {
            if (auto id = titled(candidates, title)) return id;
        }
    }
    if (!titleHint.empty()) {
        if (auto id = titled(candidates, titleHint)) return id;
    }
    for (const auto* item : candidates) {
        if (item->isOnScreen) return item->id;
    }
    return candidates.front()->id;
}

}  // namespace tavlin
