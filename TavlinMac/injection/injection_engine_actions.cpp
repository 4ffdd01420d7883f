#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/magnify_gesture.h"
#include "TavlinMac/injection/injection_engine_core.h"

namespace tavlin {

void InjectionEngineCore::zoom(int steps) {
    if (const std::optional<ZoomCombo> combo = MagnifyGesture::zoomCombo(steps))
        keyCombo(combo->spec, combo->repeatCount);
}

void InjectionEngineCore::postZoomWheelSteps(int32_t delta, uint64_t flags, int count) {
    MagnifyGesture::postZoomWheelSteps(*poster_, *clock_, delta, flags, count);
}

bool InjectionEngineCore::systemScrollZoomEnabled() const {
    return AppCompatibilityEngine::systemScrollZoomEnabled(universalAccess_.get());
}

SerialQueue::Cancellable InjectionEngineCore::afterOnKeyLane(std::chrono::nanoseconds delay,
                                                         SerialQueue::Task task) {
    return keyQueue_->asyncAfter(delay, std::move(task));
}

void InjectionEngineCore::warmMenuCache(int32_t pid, std::string windowTitle) {
    axQueue_->async(
        [this, pid, windowTitle = std::move(windowTitle)] { hooks_.menus->discoverMenus(pid, windowTitle); });
}

void InjectionEngineCore::frontAppDidChange(int32_t pid, std::string bundleID) {
    mouseQueue_->async([this, pid] { dropStaleFrontAppAnchors(pid); });
    hooks_.menus->invalidateMenuCache(pid < 1 ? std::nullopt : std::optional<int32_t>(pid));
    keyQueue_->async([this, pid, bundleID = std::move(bundleID)] {
        // The switcher belonged to the application that was in front.
        hooks_.keyActions->releaseAppSwitcher();
        hooks_.windowRail->frontAppChanged(pid, bundleID);
    });
}

void InjectionEngineCore::dropStaleFrontAppAnchors(int32_t pid) {
    auto drop = [pid](std::optional<ScopedScrollAnchor>& anchor) {
        if (anchor && (pid <= 0 || anchor->pid == 0 || anchor->pid != pid)) anchor.reset();
    };
    drop(mouse_.anchors.clickedOmniAnchor);
    drop(mouse_.anchors.postClickGlobalLatch);
    mouse_.lastRelativeCheckNs = 0;
}

}  // namespace tavlin
