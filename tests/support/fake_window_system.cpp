#include "tests/support/fake_window_system.h"

namespace tavlin {

bool FakeWindowSystem::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

std::vector<WindowInfo> FakeWindowSystem::windowList(bool onScreenOnly, bool excludeDesktopElements) {
    return state_.withLock([&](State& s) {
        ++s.listQueries;
        std::vector<WindowInfo> list;
        if (!s.available) return list;
        for (const WindowInfo& w : s.windows) {
            if (onScreenOnly && !w.onScreen) continue;
            if (excludeDesktopElements && w.isDesktopElement) continue;
            list.push_back(w);
        }
        return list;
    });
}

std::optional<int> FakeWindowSystem::desktopCount() {
    return state_.withLock([](const State& s) { return s.available ? s.count : std::nullopt; });
}

std::optional<int> FakeWindowSystem::currentDesktop() {
    return state_.withLock([](const State& s) { return s.available ? s.current : std::nullopt; });
}

bool FakeWindowSystem::switchToDesktop(int index) {
    return state_.withLock([&](State& s) {
        s.requests.push_back("SWITCH " + std::to_string(index));
        if (!s.available || !s.count || index < 0 || index >= *s.count) return false;
        s.current = index;
        return true;
    });
}

std::optional<bool> FakeWindowSystem::showingDesktop() {
    return state_.withLock([](const State& s) { return s.available ? s.showing : std::nullopt; });
}

bool FakeWindowSystem::setShowingDesktop(bool showing) {
    return state_.withLock([&](State& s) {
        s.requests.push_back(std::string("SHOW_DESKTOP ") + (showing ? "1" : "0"));
        if (!s.available) return false;
        s.showing = showing;
        return true;
    });
}

std::optional<Rect> FakeWindowSystem::visibleFrame(const Rect& monitor) {
    return state_.withLock([&](const State& s) -> std::optional<Rect> {
        if (!s.available) return std::nullopt;
        for (const auto& [m, visible] : s.visibleFrames)
            if (m == monitor) return visible;
        return monitor;
    });
}

void FakeWindowSystem::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

void FakeWindowSystem::setWindows(std::vector<WindowInfo> frontToBack) {
    state_.withLock([&](State& s) { s.windows = std::move(frontToBack); });
}

void FakeWindowSystem::setDesktops(std::optional<int> count, std::optional<int> current) {
    state_.withLock([&](State& s) {
        s.count = count;
        s.current = current;
    });
}

void FakeWindowSystem::setShowing(std::optional<bool> showing) {
    state_.withLock([&](State& s) { s.showing = showing; });
}

void FakeWindowSystem::setVisibleFrame(const Rect& monitor, std::optional<Rect> visible) {
    state_.withLock([&](State& s) {
        for (auto& entry : s.visibleFrames) {
            if (entry.first == monitor) {
                entry.second = visible;
                return;
            }
        }
        s.visibleFrames.emplace_back(monitor, visible);
    });
}

std::vector<std::string> FakeWindowSystem::requests() const {
    return state_.withLock([](const State& s) { return s.requests; });
}

int FakeWindowSystem::listQueries() const {
    return state_.withLock([](const State& s) { return s.listQueries; });
}

}  // namespace tavlin
