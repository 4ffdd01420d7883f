#include "TavlinMac/windows/window_rail_navigator.h"

#include <algorithm>
#include <chrono>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/rail_snapshot.h"
#include "TavlinMac/windows/rail_window_finder.h"
#include "base/strings.h"

namespace tavlin {

namespace {

const RailWindowItem* findItem(const std::vector<RailWindowItem>& items, const std::string& id) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const RailWindowItem& i) { return i.id == id; });
    return found == items.end() ? nullptr : &*found;
}

bool hasAction(Accessibility& ax, AccessibilityElement element, const std::string& name) {
    const auto names = ax.actionNames(element);
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

double WindowRailNavigator::now() const {
    InjectionEngine* engine = context_->engine.load();
    return engine ? engine->clock()->monotonic() : Clock::system()->monotonic();
}

int32_t WindowRailNavigator::frontPID() const {
    const auto& workspace = context_->services.workspace;
    const auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
    return front ? front->pid : 0;
}

std::optional<std::string> WindowRailNavigator::frontID(const std::vector<RailWindowItem>& snapshot,
                                                        int32_t pid) const {
    return railIDForFrontWindow(context_->services, snapshot, pid, "");
}

void WindowRailNavigator::publishMirror() {
    mirror_.withLock([this](LinearWindowRailState& m) { m = windowRail_; });
}

void WindowRailNavigator::releaseSwitcher() {
    if (InjectionEngine* engine = context_->engine.load()) engine->hooks().keys->releaseAppSwitcherIfHeld();
}

void WindowRailNavigator::notify(const std::optional<FrontAppSnapshot>& snapshot) {
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return;
    if (const auto listener = engine->onWindowRailSwitched()) listener(snapshot);
}

void WindowRailNavigator::followUp(double delay, uint64_t generation,
                                   std::function<void(WindowRailNavigator&)> work) {
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return;
    const std::weak_ptr<WindowRailNavigator> weak = weak_from_this();
    const auto nanos = std::chrono::nanoseconds(static_cast<int64_t>(delay * 1e9));
    engine->afterOnKeyLane(nanos, [weak, generation, work = std::move(work)] {
        const auto self = weak.lock();
        // A newer activation or close silences the older follow-ups.
        if (self && self->generation_ == generation) work(*self);
    });
}

void WindowRailNavigator::stepWindowRail(int delta) {
    moveRailAndActivate([delta](LinearWindowRailState& rail, const std::vector<RailWindowItem>& snapshot,
                                const std::optional<std::string>& front, double t) {
        return rail.step(delta, snapshot, front, t);
    });
}

void WindowRailNavigator::focusRailItem(const std::string& itemID) {
    if (itemID.empty()) return;
    moveRailAndActivate([&itemID](LinearWindowRailState& rail, const std::vector<RailWindowItem>& snapshot,
                                  const std::optional<std::string>& front, double t) {
        return rail.select(itemID, snapshot, front, t);
    });
}

void WindowRailNavigator::moveRailAndActivate(const RailMove& move) {
    releaseSwitcher();
    const double t = now();
    const auto snapshot = railSnapshot(context_->services);
    if (snapshot.empty()) return;
    const int32_t pid = frontPID();
    const auto item = move(windowRail_, snapshot, frontID(snapshot, pid), t);
    if (!item) return;
    publishMirror();
    activateRailItem(*item, pid, t);
}

void WindowRailNavigator::activateRailItem(const RailWindowItem& item, int32_t frontPid, double t) {
    const uint64_t g = ++generation_;
    lastRailActivationUptime_ = t;
    recentRailActivatedPIDs_[item.pid] = t;
    // A window on a desktop not shown is brought in with its desktop; the follow-ups find it there.
    if (!item.isOnScreen && item.windowNumber > 0 && context_->services.windows)
        context_->services.windows->showDesktopOfWindow(static_cast<uint64_t>(item.windowNumber));
    raiseRailItem(item, item.pid == frontPid);
    notify(FrontAppSnapshot{item.bundleID, item.appName, item.pid, item.title});
    followUp(firstFollowUp, g, [item](WindowRailNavigator& self) {
        if (!item.isOnScreen) self.focusRailWindow(item, false);
        self.notify(std::nullopt);
    });
    // A window on another desktop may need the desktop switch to settle before it takes focus.
    if (!item.isOnScreen) {
        followUp(offScreenFollowUp, g, [item](WindowRailNavigator& self) {
            self.focusRailWindow(item, false);
            self.notify(std::nullopt);
        });
    }
}

void WindowRailNavigator::raiseRailItem(const RailWindowItem& item, bool sameApplication) {
    if (sameApplication) {
        focusRailWindow(item, true);
        return;
    }
    Accessibility* ax = context_->ax();
    std::optional<AccessibilityElement> app = ax ? ax->applicationElement(item.pid) : std::nullopt;
    if (app) ax->setMessagingTimeout(*app, findTimeout);
    focusRailWindow(item, false);
    if (app) ax->setAttribute(*app, "AXFrontmost", true);
    if (const auto& workspace = context_->services.workspace) workspace->activate(item.pid);
}

bool WindowRailNavigator::focusRailWindow(const RailWindowItem& item, bool preferFocused) {
    const auto window = findRailAXWindow(item, preferFocused, false);
    if (!window) return false;
    Accessibility& ax = *context_->ax();
    ax.setAttribute(*window, "AXMain", true);
    ax.setAttribute(*window, "AXFocused", true);
    return ax.performAction(*window, "AXRaise");
}

std::optional<AccessibilityElement> WindowRailNavigator::findRailAXWindow(const RailWindowItem& item,
                                                                          bool preferFocused, bool closeMode) {
    Accessibility* ax = context_->ax();
    const int32_t ownPID = context_->services.ownPID;
    if (!ax || item.pid <= 0 || item.pid == ownPID) return std::nullopt;
    const auto candidates = railCandidates(axWindowProbes(*ax, item.pid, findTimeout, ownPID), closeMode);
    const auto best = bestRailCandidate(item, candidates, preferFocused, closeMode);
    if (!best) return std::nullopt;
    return candidates[*best].element;
}

std::optional<AccessibilityElement> WindowRailNavigator::findCloseButton(AccessibilityElement element, int depth,
                                                                         int maxDepth) {
    if (depth > maxDepth) return std::nullopt;
    Accessibility& ax = *context_->ax();
    const auto children = ax.attribute(element, "AXChildren");
    const auto* list = children ? std::get_if<std::vector<AccessibilityElement>>(&*children) : nullptr;
    if (!list) return std::nullopt;
    const std::size_t count = std::min<std::size_t>(list->size(), 24);
    for (std::size_t i = 0; i < count; ++i) {
        const AccessibilityElement child = (*list)[i];
        ax.setMessagingTimeout(child, 0.12);
        const std::string role = axRoleString(ax, child);
        if (role == "AXButton" && ax.stringAttribute(child, "AXSubrole") == "AXCloseButton") return child;
        if (depth < maxDepth && (role == "AXToolbar" || role == "AXGroup" || role == "AXTitleBar")) {
            if (auto found = findCloseButton(child, depth + 1, maxDepth)) return found;
        }
    }
    return std::nullopt;
}

bool WindowRailNavigator::pressCloseButton(AccessibilityElement window) {
    Accessibility& ax = *context_->ax();
    const auto pressIfEnabled = [&ax](AccessibilityElement button, double timeout) {
        ax.setMessagingTimeout(button, timeout);
        return axBool(ax, button, "AXEnabled") != false && ax.performAction(button, "AXPress");
    };
    ax.setMessagingTimeout(window, 0.3);
    if (const auto button = ax.elementAttribute(window, "AXCloseButton"); button && pressIfEnabled(*button, 0.3))
        return true;
    if (const auto button = findCloseButton(window, 0, 2); button && pressIfEnabled(*button, 0.25)) return true;
    if (hasAction(ax, window, "AXClose") && ax.performAction(window, "AXClose")) return true;
    if (ax.stringAttribute(window, "AXSubrole") != "AXDialog") return false;
    return hasAction(ax, window, "AXCancel") && ax.performAction(window, "AXCancel");
}

void WindowRailNavigator::closeRailItem(const std::string& rawID) {
    const std::string id(trimmedText(rawID));
    if (id.empty()) return;
    releaseSwitcher();
    const double t = now();
    const auto snapshot = railSnapshot(context_->services);
    const std::optional<std::string> front = frontID(snapshot, frontPID());

    const RailWindowItem* item = findItem(snapshot, id);
    if (!item) item = findItem(windowRail_.lockedRail(), id);
    // An item found nowhere is taken as already gone: only the rail forgets it.
    if (item) {
        const auto window = findRailAXWindow(*item, false, true);
        if (!window || !pressCloseButton(*window)) return;
        if (item->windowNumber > 0) RailMetaCache::shared().merge({item->windowNumber}, {});
    }
    if (!windowRail_.isLockActive(t) && snapshot.size() >= 2) {
        std::string neighbour = id;
        if (front) {
            neighbour = *front;
        } else {
            const auto other =
                std::find_if(snapshot.begin(), snapshot.end(), [&](const RailWindowItem& i) { return i.id != id; });
            if (other != snapshot.end()) neighbour = other->id;
        }
        windowRail_.select(neighbour, snapshot, front, t);
    }
    windowRail_.remove(id);
    publishMirror();
    const uint64_t g = ++generation_;
    followUp(closeFollowUp, g, [](WindowRailNavigator& self) { self.notify(std::nullopt); });
}

void WindowRailNavigator::frontAppChanged(int32_t pid, const std::string& windowTitle) {
    releaseSwitcher();
    if (pid <= 0 || pid == context_->services.ownPID) return;
    const double t = now();
    std::erase_if(recentRailActivatedPIDs_,
                  [t](const auto& entry) { return !(t >= entry.second && t - entry.second < recentActivationSpan); });
    // Changes the rail itself caused.
    if (const auto own = recentRailActivatedPIDs_.find(pid);
        own != recentRailActivatedPIDs_.end() && t >= own->second && t - own->second < ownActivationQuiet)
        return;
    if (t >= lastRailActivationUptime_ && t - lastRailActivationUptime_ < anyActivationQuiet) return;

    InjectionEngine* engine = context_->engine.load();
    if (!engine) return;
    const uint64_t g = generation_;
    const std::weak_ptr<WindowRailNavigator> weak = weak_from_this();
    engine->accessibilityLane().async([weak, engine, g, pid, windowTitle] {
        const auto self = weak.lock();
        if (!self) return;
        const auto snapshot = railSnapshot(self->context_->services);
        const auto id = railIDForFrontWindow(self->context_->services, snapshot, pid, windowTitle);
        if (!id) return;
        engine->keyLane().async([weak, g, id = *id] {
            if (const auto self = weak.lock()) self->railMirrorUpdate(g, id);
        });
    });
}

void WindowRailNavigator::railMirrorUpdate(uint64_t generation, const std::string& id) {
    // A rail activation or close since the rebuild began wins over it.
    if (generation_ != generation) return;
    windowRail_.noteSelected(id);
    publishMirror();
}

WindowRailList WindowRailNavigator::windowRailList() {
    const double t = now();
    const auto snapshot = railSnapshot(context_->services);
    if (snapshot.empty()) return {};
    const auto front = frontID(snapshot, frontPID());
    const LinearWindowRailState copy = mirror_.snapshot();
    LinearWindowRailState::Listing listing = copy.orderedItems(snapshot, front, t);
    return {std::move(listing.items), static_cast<int>(listing.selectedIndex), listing.locked};
}

bool WindowRailNavigator::windowPeek(const std::string& action, const std::optional<std::string>& windowID) {
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return false;
    const std::weak_ptr<WindowRailNavigator> weak = weak_from_this();
    engine->keyLane().async([weak, action, windowID] {
        if (const auto self = weak.lock()) self->windowPeekOnKeyLane(action, windowID);
    });
    return true;
}

void WindowRailNavigator::windowPeekOnKeyLane(const std::string& rawAction,
                                              const std::optional<std::string>& windowID) {
    const std::string action = asciiLowercased(trimmedText(rawAction));
    if (action == "begin" || action == "switch") {
        const auto snapshot = railSnapshot(context_->services);
        const int32_t pid = frontPID();
        if (!windowID || windowID->empty()) return;
        const RailWindowItem* target = findItem(snapshot, *windowID);
        if (!target) return;
        if (!peekOriginWindow_) {
            const auto front = frontID(snapshot, pid);
            const RailWindowItem* origin = front ? findItem(snapshot, *front) : nullptr;
            if (!origin) {
                const auto same = std::find_if(snapshot.begin(), snapshot.end(),
                                               [pid](const RailWindowItem& i) { return i.pid == pid; });
                if (same != snapshot.end()) origin = &*same;
            }
            if (origin) peekOriginWindow_ = *origin;
        }
        if (peekCurrentWindowID_ != target->id) {
            peekCurrentWindowID_ = target->id;
            raiseRailItem(*target, target->pid == pid);
        }
    } else if (action == "commit") {
        const std::string target = windowID ? *windowID : peekCurrentWindowID_.value_or("");
        peekOriginWindow_.reset();
        peekCurrentWindowID_.reset();
        if (!target.empty()) focusRailItem(target);
    } else if (action == "end" || action == "cancel") {
        const std::optional<RailWindowItem> origin = peekOriginWindow_;
        peekOriginWindow_.reset();
        peekCurrentWindowID_.reset();
        if (!origin) return;
        raiseRailItem(*origin, origin->pid == frontPID());
        InjectionEngine* engine = context_->engine.load();
        if (!engine) return;
        const std::weak_ptr<WindowRailNavigator> weak = weak_from_this();
        const auto nanos = std::chrono::nanoseconds(static_cast<int64_t>(peekReturnFollowUp * 1e9));
        engine->afterOnKeyLane(nanos, [weak, item = *origin] {
            if (const auto self = weak.lock()) self->focusRailWindow(item, false);
        });
    }
}

}  // namespace tavlin
