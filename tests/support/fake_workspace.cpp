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

}  // namespace tavlin
