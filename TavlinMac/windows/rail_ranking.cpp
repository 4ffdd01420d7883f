#include "TavlinMac/windows/rail_ranking.h"

#include <algorithm>
#include <cmath>

namespace tavlin {

namespace {

// Thumbnails whose top edges are this close are ordered by z instead.
constexpr double stripRowTolerance = 4;

}  // namespace

const std::set<std::string>& systemWindowOwnerNames() {
    static const std::set<std::string> names = {
        "WindowManager", "Dock", "程序坞", "Control Center", "控制中心", "ControlCenter", "Window Server",
        "WindowServer", "SystemUIServer", "MenuBarAgent", "loginwindow", "Notification Center", "通知中心",
        "NotificationCenter", "Spotlight", "聚焦", "Wallpaper", "WallpaperAgent", "WallpaperVideoExtension",
        "墙纸",
        // Linux desktops, docks and desktop widgets shown as ordinary windows, as the window list names them.
        "Xfdesktop", "Conky", "Plank", "Docky", "Cairo-Dock", "Tint2", "Xfce4-panel", "Lxpanel", "Gkrellm"};
    return names;
}

bool railRankOrder(const RankedItem& a, const RankedItem& b) {
    if (a.isFullOnStage != b.isFullOnStage) return a.isFullOnStage;
    if (a.isFullOnStage) return a.cgZIndex < b.cgZIndex;
    if (a.isStageStrip != b.isStageStrip) return a.isStageStrip;
    if (a.isStageStrip && std::abs(a.stripY - b.stripY) > stripRowTolerance) return a.stripY < b.stripY;
    if (a.cgZIndex != b.cgZIndex) return a.cgZIndex < b.cgZIndex;
    return a.item.id < b.item.id;
}

void sortRankedItems(std::vector<RankedItem>& items) {
    std::stable_sort(items.begin(), items.end(), railRankOrder);
}

}  // namespace tavlin
