#include "TavlinMac/windows/window_controller.h"

#include <map>

#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/windows/ax_window_writers.h"
#include "TavlinMac/windows/close_all_filter.h"
#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/rail_snapshot.h"
#include "TavlinMac/windows/window_owners.h"
#include "base/logger.h"

namespace tavlin {

namespace {

ActionResult done(const char* did, const char* via) {
    return {true, std::string(did), std::string(via), std::nullopt, std::nullopt};
}

ActionResult failed(const char* error) {
    return {false, std::nullopt, std::nullopt, std::string(error), std::nullopt};
}

OwnWindowCommand ownCommand(WindowControlAction action) {
    switch (action) {
        case WindowControlAction::close:
            return OwnWindowCommand::close;
        case WindowControlAction::minimize:
            return OwnWindowCommand::minimize;
        case WindowControlAction::fullwin:
            break;
    }
    return OwnWindowCommand::toggleFullScreen;
}

// The application's focused and main windows, then its window list, each element once.
std::vector<AccessibilityElement> windowElementsOf(Accessibility& ax, AccessibilityElement app) {
    std::vector<AccessibilityElement> list;
    const auto add = [&list](AccessibilityElement e) {
        if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
    };
    if (auto focused = ax.elementAttribute(app, "AXFocusedWindow")) add(*focused);
    if (auto main = ax.elementAttribute(app, "AXMainWindow")) add(*main);
    if (auto all = ax.attribute(app, "AXWindows")) {
        if (auto* elements = std::get_if<std::vector<AccessibilityElement>>(&*all)) {
            for (AccessibilityElement e : *elements) add(e);
        }
    }
    return list;
}

}  // namespace

ActionResult WindowController::windowControl(WindowControlAction action) {
    InjectionEngine* engine = context_->engine.load();
    // Without the engine there is no lane to act on and no key to post.
    if (!engine) return failed("unavailable");
    return engine->accessibilityLane().syncResult([this, action] { return windowControlOnLane(action); });
}

std::optional<AccessibilityElement> WindowController::focusedWindowOfFrontApp() {
    Accessibility* axp = context_->ax();
    if (!axp) return std::nullopt;
    Accessibility& ax = *axp;
    int32_t pid = 0;
    if (const auto front = context_->services.workspace ? context_->services.workspace->frontmostApplication()
                                                        : std::nullopt) {
        pid = front->pid;
    } else if (const auto owner = frontmostWindowOwner(context_->services)) {
        pid = owner->pid;
    }
    if (pid <= 0) return std::nullopt;
    const auto app = ax.applicationElement(pid);
    if (!app) return std::nullopt;
    ax.setMessagingTimeout(*app, messagingTimeout);
    const auto window = focusedOrMainWindow(ax, *app);
    if (!window) return std::nullopt;
    ax.setMessagingTimeout(*window, messagingTimeout);
    if (!isActionableWindowRole(axRoleString(ax, *window))) return std::nullopt;
    return window;
}

std::optional<ActionResult> WindowController::windowControlAppKit(WindowControlAction action) {
    if (!context_->ownWindows) return std::nullopt;
    InjectionEngine* engine = context_->engine.load();
    const bool acted = context_->ownWindows->perform(ownCommand(action), [engine] {
        if (engine) engine->markOwnWindowActive();
    });
    if (!acted) return std::nullopt;
    return done(std::string(rawValue(action)).c_str(), "appkit-self");
}

ActionResult WindowController::windowControlKeyFallback(WindowControlAction action) {
    // Only the close shortcut means the same in most programs here; the others would type or submit.
    if (action != WindowControlAction::close) return failed("no-window");
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return failed("unavailable");
    engine->hooks().keys->postKeyCombo("cmd+w", 1);
    return done("key-fallback", "key");
}

ActionResult WindowController::windowControlOnLane(WindowControlAction action) {
    const auto front = context_->services.workspace ? context_->services.workspace->frontmostApplication()
                                                    : std::nullopt;
    InjectionEngine* engine = context_->engine.load();
    if (front && front->pid == context_->services.ownPID && engine) {
        const auto own = engine->runOnMainSync(ownWindowTimeout, [this, action] { return windowControlAppKit(action); });
        if (!own) return failed("main-queue-timeout");
        if (*own) return **own;
    }
    // No window in front: a shortcut would go to whatever has the keyboard (Ctrl+W deletes a word in a
    // terminal), so nothing is posted.
    const auto window = focusedWindowOfFrontApp();
    if (!window) return failed("no-window");
    Accessibility& ax = *context_->ax();
    switch (action) {
        case WindowControlAction::close:
            if (pressAXButtonAttribute(ax, *window, "AXCloseButton")) return done("close", "ax");
            break;
        case WindowControlAction::minimize:
            if (setAXBoolIfSettable(ax, *window, "AXMinimized", true)) return done("minimize", "ax-min");
            if (pressAXButtonAttribute(ax, *window, "AXMiniaturizeButton")) return done("minimize", "ax-btn");
            break;
        case WindowControlAction::fullwin: {
            const bool wasFull = axBool(ax, *window, "AXFullScreen").value_or(false);
            if (setAXBoolIfSettable(ax, *window, "AXFullScreen", !wasFull))
                return done(wasFull ? "exitfull" : "fullwin", "ax-full");
            if (pressAXButtonAttribute(ax, *window, "AXZoomButton")) return done("zoom", "ax-btn");
            break;
        }
    }
    return windowControlKeyFallback(action);
}

ActionResult WindowController::closeAllVisibleWindows() {
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return closeAllOnLane();
    return engine->accessibilityLane().syncResult([this] { return closeAllOnLane(); });
}

ActionResult WindowController::closeAllOnLane() {
    Accessibility* axp = context_->ax();
    if (!axp || !axp->isTrusted()) return failed("ax-not-trusted");
    Accessibility& ax = *axp;
    const WindowServices& services = context_->services;
    const int32_t ownPID = services.ownPID;

    std::map<int32_t, CloseAllAppMeta> metas;
    if (services.runningApplications) {
        for (const RailApplication& app : services.runningApplications()) {
            if (app.app.pid < 1 || app.app.pid == ownPID || app.terminated) continue;
            metas[app.app.pid] = {app.app.pid, app.app.identifier, app.app.name, app.regular};
        }
    }
    const std::vector<Rect> displays = activeDisplayBounds(services.displays.get());
    std::vector<VisibleCGWindowSnapshot> listed;
    if (services.windows && services.windows->available()) {
        for (const WindowInfo& info : services.windows->windowList(true, true)) {
            if (!info.frame.isEmpty()) listed.push_back(VisibleCGWindowSnapshot::from(info));
        }
    }
    // No stage strip on this desktop: only icon windows could tell of one.
    const auto candidates = closeAllCandidates(listed, displays, false, ownPID);

    std::map<int32_t, std::vector<CloseableAXWindowSnapshot>> byPID;
    std::map<std::string, AccessibilityElement> closeButtons;
    std::set<int32_t> pids;
    for (const auto& candidate : candidates) pids.insert(candidate.pid);
    for (int32_t pid : pids) {
        const auto meta = metas.find(pid);
        if (meta == metas.end() || isIgnoredBundleID(meta->second.bundleID, context_->ownBundleID) ||
            isIgnoredOwnerName(meta->second.appName))
            continue;
        const auto app = ax.applicationElement(pid);
        if (!app) continue;
        ax.setMessagingTimeout(*app, closeAllTimeout);
        std::vector<CloseableAXWindowSnapshot> snapshots;
        const std::vector<AccessibilityElement> elements = windowElementsOf(ax, *app);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const AccessibilityElement window = elements[i];
            ax.setMessagingTimeout(window, closeAllTimeout);
            if (axRoleString(ax, window) != "AXWindow") continue;
            const std::string subrole = ax.stringAttribute(window, "AXSubrole").value_or("");
            if (axBool(ax, window, "AXMinimized") == true) continue;
            const auto frame = axWindowFrame(ax, window);
            if (!frame) continue;
            CloseableAXWindowSnapshot s;
            s.index = static_cast<int>(i);
            s.pid = pid;
            s.bundleID = meta->second.bundleID;
            s.appName = meta->second.appName;
            s.isRegularApp = meta->second.isRegularApp;
            s.role = "AXWindow";
            s.subrole = subrole;
            s.title = ax.stringAttribute(window, "AXTitle").value_or("");
            s.frame = *frame;
            if (const auto button = ax.elementAttribute(window, "AXCloseButton")) {
                ax.setMessagingTimeout(*button, closeAllTimeout);
                s.hasCloseButton = true;
                s.isCloseButtonEnabled = axBool(ax, *button, "AXEnabled").value_or(true);
                closeButtons[std::to_string(pid) + ":" + std::to_string(i)] = *button;
            }
            snapshots.push_back(std::move(s));
        }
        if (!snapshots.empty()) byPID[pid] = std::move(snapshots);
    }

    int closed = 0;
    for (const auto& match : matchCloseableAXWindows(candidates, byPID, ownPID, context_->ownBundleID)) {
        const auto button = closeButtons.find(std::to_string(match.pid) + ":" + std::to_string(match.index));
        if (button == closeButtons.end()) continue;
        ax.setMessagingTimeout(button->second, closePressTimeout);
        if (ax.performAction(button->second, "AXPress")) ++closed;
    }
    return {true, "closed:" + std::to_string(closed), std::string("ax-close-all"), std::nullopt, std::nullopt};
}

}  // namespace tavlin
