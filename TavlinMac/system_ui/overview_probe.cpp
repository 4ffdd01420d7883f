#include "TavlinMac/system_ui/overview_probe.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavlin {

namespace {

constexpr const char* overviewOwner = "WindowManager";

std::vector<WindowInfo> onScreenWindows(WindowSystem* windows) {
    if (!windows) return {};
    return windows->windowList(true, false);
}

long long roundedCoordinate(double value) {
    return static_cast<long long>(std::round(value));
}

}  // namespace

int missionControlOverlayState(WindowSystem* windows) {
    bool all = false, app = false, other = false;
    for (const WindowInfo& w : onScreenWindows(windows)) {
        if (w.ownerName != overviewOwner) continue;
        if (w.layer == 14) all = true;
        if (w.layer == 19) app = true;
        if (w.layer == 18) other = true;
    }
    if (all) return 2;
    if (app) return 1;
    if (other) return 3;
    return 0;
}

std::string desktopLayoutSignature(WindowSystem* windows) {
    std::vector<std::string> entries;
    for (const WindowInfo& w : onScreenWindows(windows)) {
        if (w.layer != 0) continue;
        const std::string& owner = w.ownerName;
        if (owner == "Window Server" || owner == overviewOwner || owner == "Dock" || owner == "程序坞")
            continue;
        if (!(w.frame.width >= 150)) continue;
        entries.push_back(owner + "@" + std::to_string(roundedCoordinate(w.frame.x)) + "," +
                          std::to_string(roundedCoordinate(w.frame.y)));
    }
    std::sort(entries.begin(), entries.end());
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) joined += "|";
        joined += entries[i];
    }
    return joined;
}

bool desktopLayoutChanged(WindowSystem* windows, int expectedState, const std::string& baseline) {
    if (missionControlOverlayState(windows) != expectedState) return true;
    return desktopLayoutSignature(windows) != baseline;
}

bool pollUntil(Clock& clock, double timeout, int intervalMs, const std::function<bool()>& condition) {
    // Whole nanoseconds, as an uptime counter gives them: sums of short sleeps land on the deadline.
    auto uptimeNs = [&] { return std::llround(clock.monotonic() * 1e9); };
    const long long deadline = uptimeNs() + std::llround(std::max(timeout, 0.0) * 1e9);
    for (;;) {
        const long long now = uptimeNs();
        const bool holds = condition();
        if (holds || !(now < deadline)) return holds;
        clock.sleep(std::max(intervalMs, 0) / 1000.0);
    }
}

}  // namespace tavlin
