#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace tavlin {

class SerialQueue;

// The processes whose accessibility tree was already asked for, least recently asked first.
class ManualAXLRUSet {
  public:
    static constexpr size_t capacity = 128;

    // Whether `pid` was present; it is the most recent one afterwards either way.
    bool insertOrRefresh(int32_t pid);
    bool contains(int32_t pid) const { return set_.contains(pid); }
    std::vector<int32_t> order() const { return {order_.begin(), order_.end()}; }

  private:
    std::set<int32_t> set_;
    std::deque<int32_t> order_;
};

struct ManualAccessibilityDependencies {
    std::shared_ptr<Accessibility> accessibility;
    // The running application of a process; absent when unknown.
    std::function<std::optional<RunningApplication>(int32_t pid)> applicationForPID;
    int32_t ownPID = 0;
    // Where the one notice goes that trees cannot be switched on here. Empty: the log.
    std::function<void(std::string_view)> notice;
};

// Asks applications that build their accessibility tree only for assistive software to build it,
// once per process.
class ManualAccessibility {
  public:
    using Dependencies = ManualAccessibilityDependencies;

    static constexpr double messagingTimeout = 0.25;

    explicit ManualAccessibility(Dependencies dependencies);
    ~ManualAccessibility();

    ManualAccessibility(const ManualAccessibility&) = delete;
    ManualAccessibility& operator=(const ManualAccessibility&) = delete;

    // Synchronously: true when the tree was just switched on. Otherwise: true when the switch was
    // queued in the background. False for no process, this process, or one asked for before.
    bool ensureManualAccessibility(int32_t pid, bool synchronously);
    // True when it turned an attribute on. Blocking.
    bool enableManualAccessibility(int32_t pid);

    std::vector<int32_t> handledPIDs() const;
    // Waits for the background switches queued so far.
    void drain();

  private:
    std::optional<bool> readFlag(AccessibilityElement element, const char* name);
    void noteUnavailable();

    Dependencies deps_;
    Guarded<ManualAXLRUSet> manualAXHandledPids_;
    Guarded<bool> noticeGiven_{false};
    // Last: it finishes the queued switches while the members above still live.
    std::unique_ptr<SerialQueue> background_;
};

}  // namespace tavlin
