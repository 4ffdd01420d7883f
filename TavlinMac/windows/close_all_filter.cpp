#include "TavlinMac/windows/close_all_filter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/strings.h"

namespace tavlin {

namespace {

const std::set<std::string>& ownerIgnoreSet() {
    static const std::set<std::string> names = {
        "WindowManager", "Dock", "程序坞", "Control Center", "控制中心", "ControlCenter", "Window Server",
        "WindowServer", "SystemUIServer", "MenuBarAgent", "loginwindow", "Notification Center", "通知中心",
        "NotificationCenter", "Spotlight", "聚焦", "Siri", "Wallpaper", "WallpaperAgent",
        "WallpaperVideoExtension", "墙纸", "Corvane", "AutoFill", "CursorUIViewService", "OSDUIHelper",
        "TextInputMenuAgent", "TextInputSwitcher", "UniversalControl", "ScreenSaverEngine",
        "Open and Save Panel Service",
        // Desktops, docks and desktop widgets of Linux sessions that may show as ordinary windows.
        "Xfdesktop", "Conky", "Plank", "Docky", "Cairo-Dock", "Tint2", "Xfce4-panel", "Lxpanel", "Gkrellm"};
    return names;
}

const std::set<std::string>& bundleIgnoreSet() {
    static const std::set<std::string> ids = {
        "com.corvane.pro", "com.apple.dock", "com.apple.windowmanager", "com.apple.controlcenter",
        "com.apple.notificationcenterui", "com.apple.systemuiserver", "com.apple.menubaragent",
        "com.apple.loginwindow", "com.apple.spotlight", "com.apple.siri", "com.apple.wallpaper.agent",
        "com.apple.wallpaper.videoextension", "com.apple.screensaver.engine", "com.apple.universalcontrol",
        "com.apple.textinputmenuagent", "com.apple.textinputswitcher", "com.apple.osduihelper",
        "com.apple.autofillpanelservice", "com.apple.chronod",
        // Linux desktops, docks and desktop widgets by their desktop-file ids (or window classes).
        "xfdesktop", "xfce4-panel", "conky", "plank", "net.launchpad.plank", "docky", "cairo-dock", "tint2",
        "lxpanel", "lxqt-panel", "nemo-desktop", "org.kde.plasmashell", "plasmashell", "gkrellm"};
    return ids;
}

bool isOrdinaryVisible(const VisibleCGWindowSnapshot& w) {
    return w.isOnScreen && w.layer == 0 && w.alpha > 0.01;
}

bool isStageIcon(const VisibleCGWindowSnapshot& w) {
    const auto inRange = [](double side) { return side >= 20 && side <= 140; };
    return isOrdinaryVisible(w) && w.ownerName == "WindowManager" && w.name == "App Icon Window" &&
           inRange(w.rect.width) && inRange(w.rect.height);
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double x = std::max(a.minX(), b.minX()), y = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right < x || bottom < y) return std::nullopt;
    return Rect{x, y, right - x, bottom - y};
}

}  // namespace

VisibleCGWindowSnapshot VisibleCGWindowSnapshot::from(const WindowInfo& info) {
    VisibleCGWindowSnapshot s;
    s.windowNumber = static_cast<int64_t>(info.windowID);
    s.pid = info.pid;
    s.ownerName = info.ownerName;
    s.name = info.title;
    s.layer = info.layer;
    s.alpha = info.alpha;
    s.rect = info.frame;
    s.isOnScreen = info.onScreen;
    return s;
}

bool isIgnoredOwnerName(const std::string& name) {
    const std::string t(trimmedText(name));
    return !t.empty() && ownerIgnoreSet().contains(t);
}

bool isIgnoredBundleID(const std::string& bundleID, const std::string& ownBundleID) {
    const std::string id = asciiLowercased(trimmedText(bundleID));
    if (id.empty()) return false;
    const std::string own = asciiLowercased(trimmedText(ownBundleID));
    if (!own.empty() && id == own) return true;
    return bundleIgnoreSet().contains(id) || id.starts_with("com.apple.wallpaper.");
}

bool looksLikeStageStripOrOffscreen(const Rect& w, const std::vector<Rect>& displays,
                                    const std::vector<Rect>& iconRects, bool stageActive) {
    const double area = std::max(w.width * w.height, 1.0);
    Rect d{0, 0, 1920, 1080};
    if (!displays.empty()) {
        double covered = 0, best = -1;
        for (const Rect& display : displays) {
            const auto meet = intersection(display, w);
            const double part = meet ? std::max(0.0, meet->width * meet->height) : 0;
            covered += part;
            if (part > best) {
                best = part;
                d = display;
            }
        }
        if (covered / area < 0.15) return true;
    }
    if (!stageActive) return false;

    if (w.width <= std::max(d.width * 0.17, 250.0) && w.height <= std::max(d.height * 0.24, 230.0)) {
        for (const Rect& icon : iconRects) {
            if (!(icon.maxX() >= d.minX() - 40 && icon.minX() <= d.maxX() + 40 && w.minY() <= icon.maxY() + 18 &&
                  w.maxY() >= icon.minY() - 130))
                continue;
            if (icon.center().x < d.center().x) {
                return w.minX() >= d.minX() - 40 && w.minX() <= icon.maxX() + 96;
            }
            return w.maxX() <= d.maxX() + 40 && w.maxX() >= icon.minX() - 96;
        }
    }
    if (w.width < 240 && w.height < 220) {
        const bool hugsLeft = w.minX() >= d.minX() - 40 && w.minX() <= d.minX() + 96 && w.maxX() <= d.minX() + 270;
        const bool hugsRight = w.maxX() <= d.maxX() + 40 && w.maxX() >= d.maxX() - 96 && w.minX() >= d.maxX() - 270;
        return hugsLeft || hugsRight;
    }
    return false;
}

std::vector<VisibleCGWindowSnapshot> closeAllCandidates(const std::vector<VisibleCGWindowSnapshot>& windows,
                                                        const std::vector<Rect>& displays, bool stageFlag,
                                                        int32_t ownPID) {
    std::vector<Rect> icons;
    for (const auto& w : windows) {
        if (isStageIcon(w)) icons.push_back(w.rect);
    }
    const bool stage = stageFlag || !icons.empty();
    std::vector<VisibleCGWindowSnapshot> out;
    for (const auto& w : windows) {
        if (!isOrdinaryVisible(w) || w.pid <= 0 || w.pid == ownPID || isIgnoredOwnerName(w.ownerName)) continue;
        if (w.rect.width < 160 || w.rect.height < 120) continue;
        if (looksLikeStageStripOrOffscreen(w.rect, displays, icons, stage)) continue;
        out.push_back(w);
    }
    return out;
}

std::vector<CloseableAXWindowSnapshot> matchCloseableAXWindows(
    const std::vector<VisibleCGWindowSnapshot>& candidates,
    const std::map<int32_t, std::vector<CloseableAXWindowSnapshot>>& byPID, int32_t ownPID,
    const std::string& ownBundleID) {
    const auto qualifies = [&](const CloseableAXWindowSnapshot& s) {
        if (s.pid <= 0 || s.pid == ownPID || isIgnoredBundleID(s.bundleID, ownBundleID) ||
            isIgnoredOwnerName(s.appName))
            return false;
        if (s.isMinimized || s.role != "AXWindow" || !s.hasCloseButton || !s.isCloseButtonEnabled) return false;
        if (s.frame.width < 160 || s.frame.height < 120) return false;
        return s.subrole == "AXStandardWindow" || (s.isRegularApp && s.subrole == "AXDialog");
    };
    std::set<std::pair<int32_t, int>> used;
    std::vector<CloseableAXWindowSnapshot> out;
    for (const auto& candidate : candidates) {
        const auto found = byPID.find(candidate.pid);
        if (found == byPID.end()) continue;
        const CloseableAXWindowSnapshot* best = nullptr;
        double bestScore = 0;
        for (const auto& s : found->second) {
            if (used.contains({s.pid, s.index}) || !qualifies(s)) continue;
            const Rect& c = candidate.rect;
            const Rect& f = s.frame;
            const double dx = std::abs(c.minX() - f.minX()), dy = std::abs(c.minY() - f.minY());
            const double dw = std::abs(c.width - f.width), dh = std::abs(c.height - f.height);
            if (dx > 40 || dy > 56 || dw > 40 || dh > 56) continue;
            if (std::min(c.width, f.width) / std::max(std::max(c.width, f.width), 1.0) < 0.8) continue;
            if (std::min(c.height, f.height) / std::max(std::max(c.height, f.height), 1.0) < 0.8) continue;
            double score = dx + dy + dw + dh;
            if (!candidate.name.empty() && !s.title.empty()) {
                if (candidate.name == s.title) {
                    score -= 100;
                } else if (candidate.name.find(s.title) != std::string::npos ||
                           s.title.find(candidate.name) != std::string::npos) {
                    score -= 40;
                }
            }
            if (!best || score < bestScore) {
                best = &s;
                bestScore = score;
            }
        }
        if (!best) continue;
        used.insert({best->pid, best->index});
        out.push_back(*best);
    }
    return out;
}

}  // namespace tavlin
