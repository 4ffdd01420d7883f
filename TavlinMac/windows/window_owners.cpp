#include "TavlinMac/windows/window_owners.h"

#include <unistd.h>
#include <set>

#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/rail_ranking.h"

namespace tavlin {

namespace {

// An application that does not answer costs at most this much.
constexpr double frontmostQueryTimeout = 0.35;

}  // namespace

int32_t currentProcessID() {
    static const int32_t pid = static_cast<int32_t>(::getpid());
    return pid;
}

std::vector<WindowOwner> onScreenWindowOwners(WindowSystem* windows) {
    std::vector<WindowOwner> owners;
    if (!windows) return owners;
    std::set<int32_t> seen;
    for (const auto& window : windows->windowList(true, true)) {
        if (window.layer != 0 || window.pid <= 0 || !seen.insert(window.pid).second) continue;
        owners.push_back({window.pid, window.ownerName.empty() ? "?" : window.ownerName});
    }
    return owners;
}

std::optional<FrontmostWindowOwner> frontmostWindowOwner(const WindowServices& services) {
    std::vector<WindowOwner> candidates;
    for (auto& owner : onScreenWindowOwners(services.windows.get())) {
        if (!systemWindowOwnerNames().contains(owner.name)) candidates.push_back(std::move(owner));
    }
    if (candidates.empty()) return std::nullopt;

    std::optional<WindowOwner> unanswered;
    for (const auto& candidate : candidates) {
        if (candidate.pid == services.ownPID) {
            const auto front = services.workspace ? services.workspace->frontmostApplication() : std::nullopt;
            if (front && front->pid == services.ownPID)
                return FrontmostWindowOwner{candidate.pid, "self/" + candidate.name};
            continue;
        }
        std::optional<bool> frontmost;
        if (services.accessibility) {
            if (const auto app = services.accessibility->applicationElement(candidate.pid)) {
                services.accessibility->setMessagingTimeout(*app, frontmostQueryTimeout);
                frontmost = axBool(*services.accessibility, *app, "AXFrontmost");
            }
        }
        if (frontmost == true) return FrontmostWindowOwner{candidate.pid, "ax/" + candidate.name};
        if (!frontmost && !unanswered) unanswered = candidate;
    }
    if (unanswered && unanswered->pid == candidates.front().pid) {
        return FrontmostWindowOwner{unanswered->pid, "z/" + candidates.front().name};
    }
    return std::nullopt;
}

}  // namespace tavlin
