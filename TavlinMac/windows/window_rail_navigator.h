#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/engine_hooks.h"
#include "TavlinMac/windows/linear_window_rail_state.h"
#include "TavlinMac/windows/window_action_context.h"
#include "base/guarded.h"

namespace tavlin {

// The phone's most-recently-used window switcher: steps, focuses, closes and peeks at windows, and
// follows front-application changes made by other means. Rail state lives on the engine's key lane;
// readers elsewhere see a mirror copy. Make it with make_shared.
class WindowRailNavigator final : public WindowRailActions,
                                  public std::enable_shared_from_this<WindowRailNavigator> {
  public:
    static constexpr double lockDuration = 6.0;
    static constexpr double findTimeout = 0.14;
    static constexpr double firstFollowUp = 0.14;
    static constexpr double offScreenFollowUp = 0.55;
    static constexpr double closeFollowUp = 0.18;
    static constexpr double peekReturnFollowUp = 0.08;
    static constexpr double ownActivationQuiet = 1.0;
    static constexpr double anyActivationQuiet = 0.45;
    static constexpr double recentActivationSpan = 1.2;

    explicit WindowRailNavigator(std::shared_ptr<WindowActionContext> context) : context_(std::move(context)) {}

    // Key lane.
    void stepWindowRail(int delta) override;
    void focusRailItem(const std::string& itemID) override;
    void closeRailItem(const std::string& itemID) override;
    // The front application changed (pid, its window title); key lane.
    void frontAppChanged(int32_t pid, const std::string& windowTitle) override;
    // Any thread; never waits for the key lane.
    WindowRailList windowRailList() override;
    // Queues the peek step on the key lane.
    bool windowPeek(const std::string& action, const std::optional<std::string>& windowID) override;

    // Key lane, for tests.
    uint64_t generation() const { return generation_; }
    LinearWindowRailState mirror() const { return mirror_.snapshot(); }

    // An accessibility window standing for the item; none when there is no (confident) one.
    std::optional<AccessibilityElement> findRailAXWindow(const RailWindowItem& item, bool preferFocused,
                                                         bool closeMode);
    // Presses the window's close button, or its close or (for dialogs) cancel action.
    bool pressCloseButton(AccessibilityElement window);

  private:
    double now() const;
    int32_t frontPID() const;
    std::optional<std::string> frontID(const std::vector<RailWindowItem>& snapshot, int32_t pid) const;
    void publishMirror();
    void releaseSwitcher();
    void notify(const std::optional<FrontAppSnapshot>& snapshot);
    // Runs `work` on the key lane after `delay` seconds while the generation is still `generation`.
    void followUp(double delay, uint64_t generation, std::function<void(WindowRailNavigator&)> work);

    // Moves the rail (a step or a selection) on a fresh snapshot and activates where it lands.
    using RailMove = std::function<std::optional<RailWindowItem>(
        LinearWindowRailState&, const std::vector<RailWindowItem>&, const std::optional<std::string>&, double)>;
    void moveRailAndActivate(const RailMove& move);
    void activateRailItem(const RailWindowItem& item, int32_t frontPid, double now);
    void raiseRailItem(const RailWindowItem& item, bool sameApplication);
    bool focusRailWindow(const RailWindowItem& item, bool preferFocused);
    std::optional<AccessibilityElement> findCloseButton(AccessibilityElement element, int depth, int maxDepth);
    void windowPeekOnKeyLane(const std::string& action, const std::optional<std::string>& windowID);
    void railMirrorUpdate(uint64_t generation, const std::string& id);

    std::shared_ptr<WindowActionContext> context_;
    // Key lane only.
    LinearWindowRailState windowRail_{lockDuration};
    uint64_t generation_ = 0;
    double lastRailActivationUptime_ = 0;
    std::map<int32_t, double> recentRailActivatedPIDs_;
    std::optional<RailWindowItem> peekOriginWindow_;
    std::optional<std::string> peekCurrentWindowID_;

    Guarded<LinearWindowRailState> mirror_{LinearWindowRailState(lockDuration)};
};

}  // namespace tavlin
