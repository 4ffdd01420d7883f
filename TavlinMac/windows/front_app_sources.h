#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace tavlin {

// What the front-application monitor needs of the workspace: the front application, and reports
// of activations and desktop switches delivered on the main thread.
class FrontAppEvents {
  public:
    // The activated application; none when the report does not say (the monitor then asks).
    using Activation = std::function<void(std::optional<RunningApplication>)>;
    using SpaceChange = std::function<void()>;

    virtual ~FrontAppEvents() = default;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // An id for removeObserver; 0 when the source reports nothing.
    virtual uint64_t observeActivation(Activation callback) = 0;
    virtual uint64_t observeSpaceChange(SpaceChange callback) = 0;
    // Once it returns the callback is not called again.
    virtual void removeObserver(uint64_t id) = 0;
};

// The workspace's own reports: activations (with the application then in front) and desktop switches.
// A workspace that cannot report gives ids of 0 and the monitor polls.
//
// Window managers leave no window active for a moment while focus moves, and on a desktop without
// windows; the application last in front then stays the front application while it still has windows,
// as a desktop always has one in front. Activation reports in such a moment are dropped: the next one
// names the new application.
class WorkspaceFrontAppEvents final : public FrontAppEvents {
  public:
    explicit WorkspaceFrontAppEvents(std::shared_ptr<Workspace> workspace);
    std::optional<RunningApplication> frontmostApplication() override;
    uint64_t observeActivation(Activation callback) override;
    uint64_t observeSpaceChange(SpaceChange callback) override;
    void removeObserver(uint64_t id) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Accessibility notifications of one process; dropping it ends every registration.
class AccessibilityObserver {
  public:
    virtual ~AccessibilityObserver() = default;
    // Whether the registration took.
    virtual bool add(AccessibilityElement element, const std::string& notification) = 0;
    virtual void remove(AccessibilityElement element, const std::string& notification) = 0;
};

class AccessibilityObservers {
  public:
    // The element and the notification's name, on the main thread.
    using Callback = std::function<void(AccessibilityElement, const std::string&)>;

    virtual ~AccessibilityObservers() = default;
    // None when the process cannot be observed.
    virtual std::unique_ptr<AccessibilityObserver> makeObserver(int32_t pid, Callback callback) = 0;
};

}  // namespace tavlin
