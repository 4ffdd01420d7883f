#include "platform/x11/x11_window_accessibility_memory.h"

namespace tavlin::x11::ax {

void WindowMemory::markChange(Generations& g, bool properties, bool geometry) {
    if (properties) g.properties = ++lastMark_;
    if (geometry) g.geometry = ++lastMark_;
}

void WindowMemory::follow(::Window window) {
    std::lock_guard lock(mutex_);
    markChange(generations_[window], true, true);
}

void WindowMemory::unfollow(::Window window) {
    std::lock_guard lock(mutex_);
    generations_.erase(window);
    remembered_.erase(window);
}

void WindowMemory::countChange(::Window window, bool properties, bool geometry) {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
        if (const auto found = generations_.find(window); found != generations_.end())
            markChange(found->second, properties, geometry);
    }
    changed_.notify_all();
}

void WindowMemory::forget(::Window window, bool frameOnly) {
    std::lock_guard lock(mutex_);
    if (const auto found = generations_.find(window); found != generations_.end())
        markChange(found->second, !frameOnly, true);
}

std::optional<Generations> WindowMemory::generationsOf(::Window window) {
    std::lock_guard lock(mutex_);
    const auto found = generations_.find(window);
    if (found == generations_.end()) return std::nullopt;
    return found->second;
}

void WindowMemory::remember(::Window window, const Generations& at, unsigned facts, const WindowFacts& read) {
    std::lock_guard lock(mutex_);
    if (!generations_.count(window)) return;
    Remembered& r = remembered_[window];
    r.facts.owner = read.owner;
    r.ownerAt = at.properties;
    if (facts & actionsFact) {
        r.facts.allowed = read.allowed;
        r.facts.fixedSize = read.fixedSize;
        r.actionsAt = at.properties;
    }
    if (facts & statesFact) {
        r.facts.states = read.states;
        r.statesAt = at.properties;
    }
    if (facts & frameFact) {
        r.facts.frame = read.frame;
        r.frameAt = at;
    }
}

void WindowMemory::rememberFrame(::Window window, const Generations& at,
                                 const std::optional<OuterFrame>& frame) {
    std::lock_guard lock(mutex_);
    if (!generations_.count(window)) return;
    Remembered& r = remembered_[window];
    r.facts.frame = frame;
    r.frameAt = at;
}

WindowFacts WindowMemory::readAndRemember(const WindowReads& reads, ::Window window, unsigned facts) {
    const auto at = generationsOf(window);
    WindowFacts read = reads.read(window, facts);
    if (at) remember(window, *at, facts, read);
    return read;
}

std::optional<WindowFacts> WindowMemory::recall(::Window window, unsigned facts) {
    if (facts & ~(actionsFact | statesFact | frameFact)) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto g = generations_.find(window);
    const auto r = remembered_.find(window);
    if (g == generations_.end() || r == remembered_.end()) return std::nullopt;
    const Generations& now = g->second;
    const Remembered& m = r->second;
    const auto current = [&](const std::optional<uint64_t>& at) { return at == now.properties; };
    if (!current(m.ownerAt) || ((facts & actionsFact) && !current(m.actionsAt)) ||
        ((facts & statesFact) && !current(m.statesAt)) || ((facts & frameFact) && m.frameAt != now))
        return std::nullopt;
    return m.facts;
}

uint64_t WindowMemory::changeCount() {
    std::lock_guard lock(mutex_);
    return changes_;
}

void WindowMemory::waitForChange(uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return changes_ != seen; });
}

}  // namespace tavlin::x11::ax
