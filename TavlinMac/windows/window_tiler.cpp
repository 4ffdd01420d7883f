#include "TavlinMac/windows/window_tiler.h"

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/ax_window_writers.h"
#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/window_owners.h"
#include "base/strings.h"

namespace tavlin {

namespace {

ActionResult failed(const char* error) {
    return {false, std::nullopt, std::nullopt, std::string(error), std::nullopt};
}

ActionResult exitedFullScreen(const char* via) {
    return {true, std::string("exited_fullscreen"), std::string(via), std::nullopt, std::nullopt};
}

}  // namespace

ActionResult WindowTiler::windowTile(const std::string& mode) {
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return failed("no-window");
    return engine->mouseLane().syncResult([&] { return performWindowTile(mode); });
}

ActionResult WindowTiler::performWindowTile(const std::string& mode) {
    const auto owner = frontmostWindowOwner(context_->services);
    if (!owner) return failed("no-window");
    InjectionEngine* engine = context_->engine.load();
    if (owner->pid == context_->services.ownPID && engine) {
        const auto result =
            engine->runOnMainSync(ownWindowTimeout, [this, pid = owner->pid, mode] { return windowTileOnMain(pid, mode); });
        return result ? *result : failed("main-queue-timeout");
    }
    return windowTileOnMain(owner->pid, mode);
}

ActionResult WindowTiler::leaveFullScreen(AccessibilityElement window) {
    Accessibility& ax = *context_->ax();
    if (setAXBoolIfSettable(ax, window, "AXFullScreen", false)) return exitedFullScreen("ax-fullscreen-exit");
    if (pressAXButtonAttribute(ax, window, "AXFullScreenButton") || pressAXButtonAttribute(ax, window, "AXZoomButton"))
        return exitedFullScreen("ax-btn-fullscreen-exit");
    // The full-screen shortcut has no common meaning on this desktop: nothing is posted.
    return failed("fullscreen");
}

ActionResult WindowTiler::windowTileOnMain(int32_t pid, const std::string& rawMode) {
    Accessibility* axp = context_->ax();
    if (!axp) return failed("no-window");
    Accessibility& ax = *axp;
    const std::string mode = asciiLowercased(rawMode);
    const auto app = ax.applicationElement(pid);
    if (!app) return failed("no-window");
    ax.setMessagingTimeout(*app, applicationTimeout);
    const auto window = focusedOrMainWindow(ax, *app);
    if (!window) return failed("no-window");
    ax.setMessagingTimeout(*window, windowTimeout);

    if (axBool(ax, *window, "AXFullScreen") == true) {
        if (mode != "zoom_toggle") return failed("fullscreen");
        return leaveFullScreen(*window);
    }
    const auto frame = axWindowFrame(ax, *window);
    if (!frame) return failed("no-window");
    const bool positionSettable = isAXAttributeSettable(ax, *window, "AXPosition");
    const bool sizeSettable = isAXAttributeSettable(ax, *window, "AXSize");
    if (!positionSettable && !sizeSettable) return failed("fixed");

    const Rect visible = context_->visibleFrameForWindow(*frame);
    const std::string key = preZoomKey(pid, ax.stringAttribute(*window, "AXTitle").value_or(""));
    const auto preZoom = preZoom_.withLock([&](PreZoomRectsLRU& lru) { return lru.lookup(key); });
    const TilePlan plan = planTile(mode, preZoom, visible, *frame);
    preZoom_.withLock([&](PreZoomRectsLRU& lru) {
        if (plan.remembers) {
            lru.remember(key, *frame);
        } else if (plan.restores) {
            lru.forget(key);
        }
    });

    const bool enhanced = axBool(ax, *app, "AXEnhancedUserInterface") == true;
    if (enhanced) ax.setAttribute(*app, "AXEnhancedUserInterface", false);
    applyWindowFrame(ax, *window, plan.rect, sizeSettable, positionSettable);
    if (enhanced) ax.setAttribute(*app, "AXEnhancedUserInterface", true);
    return {true, plan.restores ? std::string("restored") : mode, std::string("ax-tile"), std::nullopt,
            std::nullopt};
}

}  // namespace tavlin
