#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_system.h"

namespace tavlin {

// One on-screen window as the window server lists it.
struct VisibleCGWindowSnapshot {
    int64_t windowNumber = 0;
    int32_t pid = 0;
    std::string ownerName;
    std::string name;
    int layer = -1;
    double alpha = 1.0;
    Rect rect;
    bool isOnScreen = true;

    static VisibleCGWindowSnapshot from(const WindowInfo& info);
    bool operator==(const VisibleCGWindowSnapshot&) const = default;
};

// One accessibility window of an application, as close-all recorded it.
struct CloseableAXWindowSnapshot {
    int index = 0;  // position in the application's window list
    int32_t pid = 0;
    std::string bundleID;
    std::string appName;
    bool isRegularApp = false;
    std::string role;
    std::string subrole;
    std::string title;
    Rect frame;
    bool isMinimized = false;
    bool hasCloseButton = false;
    bool isCloseButtonEnabled = false;

    bool operator==(const CloseableAXWindowSnapshot&) const = default;
};

// A running application close-all may act on.
struct CloseAllAppMeta {
    int32_t pid = 0;
    std::string bundleID;
    std::string appName;
    bool isRegularApp = false;
};

// System surfaces close-all never touches: by owner name (exact, after trimming) and by
// application identifier (case-insensitive; this program's own too).
bool isIgnoredOwnerName(const std::string& name);
bool isIgnoredBundleID(const std::string& bundleID, const std::string& ownBundleID);

// Whether a window is mostly off the displays, or (with a stage strip) a thumbnail in it.
bool looksLikeStageStripOrOffscreen(const Rect& window, const std::vector<Rect>& displays,
                                    const std::vector<Rect>& iconRects, bool stageActive);

// The ordinary on-screen windows of other processes worth closing, in list order.
std::vector<VisibleCGWindowSnapshot> closeAllCandidates(const std::vector<VisibleCGWindowSnapshot>& windows,
                                                        const std::vector<Rect>& displays, bool stageFlag,
                                                        int32_t ownPID);

// For each candidate, the best unused accessibility window of its process (candidate order).
std::vector<CloseableAXWindowSnapshot> matchCloseableAXWindows(
    const std::vector<VisibleCGWindowSnapshot>& candidates,
    const std::map<int32_t, std::vector<CloseableAXWindowSnapshot>>& byPID, int32_t ownPID,
    const std::string& ownBundleID);

}  // namespace tavlin
