#include "TavlinMac/probes/manual_accessibility.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/probes/ax_values.h"
#include "base/logger.h"
#include "base/serial_queue.h"

namespace tavlin {

namespace {

constexpr const char* manualAttribute = "AXManualAccessibility";
constexpr const char* enhancedAttribute = "AXEnhancedUserInterface";

// Applications that ignore the manual switch but build their tree for the enhanced interface.
constexpr std::array<std::string_view, 3> enhancedInterfaceApps{
    "com.apple.iwork.pages", "com.apple.iwork.keynote", "com.apple.iwork.numbers"};

}  // namespace

bool ManualAXLRUSet::insertOrRefresh(int32_t pid) {
    if (set_.contains(pid)) {
        const auto it = std::find(order_.begin(), order_.end(), pid);
        if (it != order_.end()) {
            order_.erase(it);
            order_.push_back(pid);
        }
        return true;
    }
    set_.insert(pid);
    order_.push_back(pid);
    while (order_.size() > capacity) {
        set_.erase(order_.front());
        order_.pop_front();
    }
    return false;
}

ManualAccessibility::ManualAccessibility(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      background_(std::make_unique<SerialQueue>("com.corvane.pro.manualax")) {}

ManualAccessibility::~ManualAccessibility() = default;

bool ManualAccessibility::ensureManualAccessibility(int32_t pid, bool synchronously) {
    if (pid <= 0 || pid == deps_.ownPID) return false;
    const bool wasPresent =
        manualAXHandledPids_.withLock([&](ManualAXLRUSet& s) { return s.insertOrRefresh(pid); });
    // A process is asked once, whatever came of it; later requests only keep it recent.
    if (wasPresent) return false;
    if (synchronously) return enableManualAccessibility(pid);
    background_->async([this, pid] { enableManualAccessibility(pid); });
    return true;
}

// Absent when the read failed; a value that is not a number reads as off.
std::optional<bool> ManualAccessibility::readFlag(AccessibilityElement element, const char* name) {
    const std::optional<AccessibilityValue> value = deps_.accessibility->attribute(element, name);
    if (!value) return std::nullopt;
    return axNumberFlag(value).value_or(false);
}

bool ManualAccessibility::enableManualAccessibility(int32_t pid) {
    Accessibility* ax = deps_.accessibility.get();
    if (!ax || !ax->isTrusted()) {
        noteUnavailable();
        return false;
    }
    const std::optional<AccessibilityElement> app = ax->applicationElement(pid);
    if (!app) return false;
    ax->setMessagingTimeout(*app, messagingTimeout);

    if (const std::optional<bool> manual = readFlag(*app, manualAttribute)) {
        if (*manual) return false;
        return ax->setAttribute(*app, manualAttribute, true);
    }

    std::optional<RunningApplication> running;
    if (deps_.applicationForPID) running = deps_.applicationForPID(pid);
    const std::string bundle =
        running ? AppCompatibilityEngine::normalized(running->identifier) : std::string();
    if (std::find(enhancedInterfaceApps.begin(), enhancedInterfaceApps.end(), bundle) ==
        enhancedInterfaceApps.end())
        return false;
    const std::optional<bool> enhanced = readFlag(*app, enhancedAttribute);
    if (!enhanced || *enhanced) return false;
    if (ax->setAttribute(*app, enhancedAttribute, true)) return true;
    // Some applications take the value but report the write as failed.
    return readFlag(*app, enhancedAttribute).value_or(false);
}

void ManualAccessibility::noteUnavailable() {
    const bool first = noticeGiven_.withLock([](bool& given) { return !std::exchange(given, true); });
    if (!first) return;
    constexpr std::string_view text =
        "application accessibility trees cannot be switched on here: no trusted accessibility service";
    if (deps_.notice) {
        deps_.notice(text);
    } else {
        logFor("accessibility").notice(text);
    }
}

std::vector<int32_t> ManualAccessibility::handledPIDs() const {
    return manualAXHandledPids_.withLock([](const ManualAXLRUSet& s) { return s.order(); });
}

void ManualAccessibility::drain() {
    background_->drain();
}

}  // namespace tavlin
