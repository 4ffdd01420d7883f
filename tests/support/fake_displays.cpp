#include "tests/support/fake_displays.h"

namespace tavlin {

DisplayInfo makeDisplay(uint32_t id, Rect bounds, bool isMain) {
    return {id, "Display " + std::to_string(id), bounds, isMain};
}

FakeDisplays::FakeDisplays() : FakeDisplays({makeDisplay(1, {0, 0, 1920, 1080}, true)}) {}

FakeDisplays::FakeDisplays(std::vector<DisplayInfo> displays) {
    setDisplays(std::move(displays));
}

bool FakeDisplays::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

std::vector<DisplayInfo> FakeDisplays::activeDisplays() {
    return state_.withLock([](State& s) {
        ++s.listQueries;
        return s.available ? s.displays : std::vector<DisplayInfo>{};
    });
}

std::optional<DisplayInfo> FakeDisplays::mainDisplay() {
    return state_.withLock([](State& s) -> std::optional<DisplayInfo> {
        if (!s.available) return std::nullopt;
        for (const DisplayInfo& d : s.displays)
            if (d.isMain) return d;
        return std::nullopt;
    });
}

DisplayObserverID FakeDisplays::addChangeObserver(ChangeCallback callback) {
    return observers_.add(std::move(callback));
}

void FakeDisplays::removeChangeObserver(DisplayObserverID id) {
    observers_.remove(id);
}

void FakeDisplays::setDisplays(std::vector<DisplayInfo> displays) {
    state_.withLock([&](State& s) { s.displays = std::move(displays); });
}

void FakeDisplays::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

void FakeDisplays::emitChange() {
    observers_.notify();
}

int FakeDisplays::listQueries() const {
    return state_.withLock([](const State& s) { return s.listQueries; });
}

size_t FakeDisplays::observerCount() const {
    return observers_.size();
}

}  // namespace tavlin
