#include "tests/support/fake_workspace.h"

namespace tavlin {

FakeWorkspace::FakeWorkspace(std::optional<RunningApplication> front) {
    setFrontmost(std::move(front));
}

bool FakeWorkspace::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() {
    return state_.withLock([](State& s) -> std::optional<RunningApplication> {
        ++s.frontQueries;
        return s.available ? s.front : std::nullopt;
    });
}

void FakeWorkspace::setFrontmost(std::optional<RunningApplication> front) {
    state_.withLock([&](State& s) { s.front = std::move(front); });
}

void FakeWorkspace::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

int FakeWorkspace::frontQueries() const {
    return state_.withLock([](const State& s) { return s.frontQueries; });
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
    return state_.withLock(
        [](const State& s) { return s.available ? s.running : std::vector<RunningApplication>{}; });
}

bool FakeWorkspace::activate(int32_t pid) {
    const bool activated = state_.withLock([&](State& s) {
        s.activations.push_back(pid);
        for (const RunningApplication& app : s.running) {
            if (app.pid == pid && s.available) {
                s.front = app;
                return true;
            }
        }
        return false;
    });
    if (activated) notifyActivation();
    return activated;
}

Workspace::ObserverID FakeWorkspace::addActivationObserver(ChangeCallback callback) {
    return observers_.addActivation(std::move(callback));
}

Workspace::ObserverID FakeWorkspace::addSpaceChangeObserver(ChangeCallback callback) {
    return observers_.addSpaceChange(std::move(callback));
}

void FakeWorkspace::removeObserver(ObserverID id) {
    observers_.remove(id);
}

void FakeWorkspace::setRunning(std::vector<RunningApplication> running) {
    state_.withLock([&](State& s) { s.running = std::move(running); });
}

std::vector<int32_t> FakeWorkspace::activations() const {
    return state_.withLock([](const State& s) { return s.activations; });
}

void FakeWorkspace::notifyActivation() {
    observers_.notifyActivation();
}

void FakeWorkspace::notifySpaceChange() {
    observers_.notifySpaceChange();
}

std::optional<std::string> FakeWorkspace::openLocation(const std::filesystem::path& location) {
    return state_.withLock([&](State& s) -> std::optional<std::string> {
        s.opened.push_back(location);
        for (const auto& r : s.refused)
            if (r == location) return std::string("refused: ") + location.string();
        return std::nullopt;
    });
}

void FakeWorkspace::refuseLocation(std::filesystem::path location) {
    state_.withLock([&](State& s) { s.refused.push_back(std::move(location)); });
}

std::vector<std::filesystem::path> FakeWorkspace::openedLocations() const {
    return state_.withLock([](const State& s) { return s.opened; });
}

}  // namespace tavlin
