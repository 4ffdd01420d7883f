#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/probes/cursor_surface_probe.h"
#include "TavlinMac/probes/editable_field_probe.h"
#include "TavlinMac/probes/manual_accessibility.h"
#include "TavlinMac/probes/selection_probe.h"
#include "base/serial_queue.h"

namespace tavlin {

namespace {

// A cached answer younger than this is given again without reading the tree.
constexpr double editableCacheAge = 0.25;

EditableCheckResult restrictedSessionAnswer(const char* appName) {
    EditableCheckResult answer;
    answer.editable = true;
    answer.role = "AXSecureTextField";
    answer.appName = appName;
    answer.isIBeam = true;
    answer.secure = true;
    return answer;
}

}  // namespace

void InjectionEngine::makeProbes(std::function<bool()> isSystemIBeamCursor) {
    // Only the front application's details are known for a process id.
    const auto applicationForPID = [workspace =
                                        workspace_](int32_t pid) -> std::optional<RunningApplication> {
        std::optional<RunningApplication> front = workspace->frontmostApplication();
        if (front && front->pid == pid) return front;
        return std::nullopt;
    };

    ManualAccessibility::Dependencies manual;
    manual.accessibility = accessibility_;
    manual.applicationForPID = applicationForPID;
    manual.ownPID = ownPID();
    manualAccessibility_ = std::make_shared<ManualAccessibility>(std::move(manual));

    AXProbeContext context;
    context.accessibility = accessibility_;
    context.workspace = workspace_;
    context.clock = clock_;
    context.ownPID = ownPID();
    context.pointerLocation = [poster = poster_] { return poster->pointerLocation(); };
    if (auto cursorProbe = std::dynamic_pointer_cast<CursorSurfaceProbe>(hooks_.surfaceProbe))
        context.isPointOverOwnWindow = [cursorProbe](Point point) {
            return cursorProbe->isPointOverOwnWindow(point);
        };
    context.ensureManualAccessibility = [this](int32_t pid, bool synchronously) {
        return ensureManualAccessibility(pid, synchronously);
    };
    context.applicationForPID = applicationForPID;
    context.displayBounds = [displays = displays_] {
        std::vector<Rect> bounds;
        for (const DisplayInfo& display : displays->activeDisplays()) bounds.push_back(display.bounds);
        return bounds;
    };
    selectionProbe_ = std::make_shared<SelectionProbe>(std::move(context));

    std::function<bool()> iBeam;
    if (isSystemIBeamCursor) {
        // The cursor is the main thread's; a late answer counts as no I-beam.
        iBeam = [this, test = std::move(isSystemIBeamCursor)] {
            return runOnMainSync(EditableFieldProbe::iBeamTimeout, test).value_or(false);
        };
    }
    editableProbe_ = std::make_shared<EditableFieldProbe>(selectionProbe_, std::move(iBeam));
}

bool InjectionEngine::ensureManualAccessibility(int32_t pid, bool synchronously) {
    return manualAccessibility_->ensureManualAccessibility(pid, synchronously);
}

std::optional<Rect> InjectionEngine::axFrame(AccessibilityElement element) {
    return SelectionProbe::axFrame(*accessibility_, element);
}

void InjectionEngine::editableAt(bool useCache, std::function<void(EditableCheckResult)> completion) {
    const SessionSecurityState security = sessionSecurityState();
    if (security.isPreLogin) return completion(restrictedSessionAnswer("loginwindow"));
    if (security.isScreenLocked) return completion(restrictedSessionAnswer("ScreenSaverEngine"));
    if (useCache && !security.isSecureInputActive) {
        const EditableCache cache = editableCache();
        const double age = clock_->now() - cache.timestamp;
        // A clock set back makes the entry's age unknown: it is read afresh.
        if (cache.result && age >= 0 && age < editableCacheAge) return completion(*cache.result);
    }
    axQueue_->async([this, security, completion = std::move(completion)]() mutable {
        editableProbeOnLane(security, std::move(completion));
    });
}

void InjectionEngine::editableProbeOnLane(SessionSecurityState security,
                                          std::function<void(EditableCheckResult)> completion) {
    const std::optional<LastDragSelection> lastDrag = lastDragSelection();
    EditableCheckResult answer = editableProbe_->editableProbeOnLane(security, lastDrag);
    if (!answer.secure) storeEditableCache({clock_->now(), answer});
    completion(std::move(answer));
}

void InjectionEngine::hasSelectionAtCursor(std::function<void(bool)> completion) {
    const SessionSecurityState security = sessionSecurityState();
    if (security.isPreLogin || security.isScreenLocked) return completion(false);
    axQueue_->async([this, completion = std::move(completion)] {
        completion(selectionProbe_->selectionProbeOnLane(lastDragSelection()));
    });
}

}  // namespace tavlin
