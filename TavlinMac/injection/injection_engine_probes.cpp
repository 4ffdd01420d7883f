#include "TavlinMac/injection/injection_engine_core.h"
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

bool InjectionEngineCore::ensureManualAccessibility(int32_t pid, bool synchronously) {
    return probes_->ensureManualAccessibility(pid, synchronously);
}

void InjectionEngineCore::editableAt(bool useCache, std::function<void(EditableCheckResult)> completion) {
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

void InjectionEngineCore::editableProbeOnLane(SessionSecurityState security,
                                          std::function<void(EditableCheckResult)> completion) {
    const std::optional<LastDragSelection> lastDrag = lastDragSelection();
    EditableCheckResult answer = probes_->editableProbeOnLane(security, lastDrag);
    if (!answer.secure) storeEditableCache({clock_->now(), answer});
    completion(std::move(answer));
}

void InjectionEngineCore::hasSelectionAtCursor(std::function<void(bool)> completion) {
    const SessionSecurityState security = sessionSecurityState();
    if (security.isPreLogin || security.isScreenLocked) return completion(false);
    axQueue_->async([this, completion = std::move(completion)] {
        completion(probes_->selectionProbeOnLane(lastDragSelection()));
    });
}

}  // namespace tavlin
