#include "TavlinMac/windows/front_app_sources.h"

#include <algorithm>
#include <mutex>

namespace tavlin {

struct WorkspaceFrontAppEvents::State {
    explicit State(std::shared_ptr<Workspace> w) : workspace(std::move(w)) {}

    std::optional<RunningApplication> front() {
        if (!workspace) return std::nullopt;
        if (auto app = workspace->frontmostApplication()) {
            std::lock_guard lock(mutex);
            last = app;
            return app;
        }
        std::optional<RunningApplication> remembered;
        {
            std::lock_guard lock(mutex);
            remembered = last;
        }
        if (!remembered) return std::nullopt;
        const auto running = workspace->runningApplications();
        const bool stillThere = std::ranges::any_of(
            running, [&](const RunningApplication& app) { return app.pid == remembered->pid; });
        if (stillThere) return remembered;
        std::lock_guard lock(mutex);
        if (last && last->pid == remembered->pid) last.reset();
        return std::nullopt;
    }

    const std::shared_ptr<Workspace> workspace;
    std::mutex mutex;
    std::optional<RunningApplication> last;
};

WorkspaceFrontAppEvents::WorkspaceFrontAppEvents(std::shared_ptr<Workspace> workspace)
    : state_(std::make_shared<State>(std::move(workspace))) {}

std::optional<RunningApplication> WorkspaceFrontAppEvents::frontmostApplication() {
    return state_->front();
}

uint64_t WorkspaceFrontAppEvents::observeActivation(Activation callback) {
    if (!state_->workspace || !callback) return 0;
    return state_->workspace->addActivationObserver(
        [weak = std::weak_ptr<State>(state_), callback = std::move(callback)] {
            const auto state = weak.lock();
            if (!state) return;
            if (auto app = state->workspace->frontmostApplication()) {
                {
                    std::lock_guard lock(state->mutex);
                    state->last = app;
                }
                callback(std::move(app));
            }
        });
}

uint64_t WorkspaceFrontAppEvents::observeSpaceChange(SpaceChange callback) {
    if (!state_->workspace || !callback) return 0;
    return state_->workspace->addSpaceChangeObserver(std::move(callback));
}

void WorkspaceFrontAppEvents::removeObserver(uint64_t id) {
    if (state_->workspace) state_->workspace->removeObserver(id);
}

}  // namespace tavlin
