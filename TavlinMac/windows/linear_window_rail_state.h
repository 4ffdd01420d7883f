#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TavlinMac/services/rail_window_item.h"

namespace tavlin {

// The most-recently-used window switcher. While the user steps through windows it keeps a frozen
// copy of the rail, so that repeated steps walk one stable order; that lock ends `lockDuration`
// seconds after the last step or selection, or when a window is chosen some other way.
// Times are monotonic seconds. A plain value: whoever owns it serialises access.
class LinearWindowRailState {
  public:
    static constexpr std::size_t maxRecentIDs = 64;

    explicit LinearWindowRailState(double lockDuration) : lockDuration_(lockDuration) {}

    // The items in rail order, each once: the front window, then the recency list, then the rest.
    static std::vector<RailWindowItem> order(const std::vector<RailWindowItem>& items,
                                             const std::vector<std::string>& recentIDs,
                                             const std::optional<std::string>& frontID);

    // A window was chosen by other means: it becomes the most recent and the lock ends.
    void noteSelected(const std::string& id);
    // The next (positive) or previous (negative) window; none for a delta of 0 or no windows.
    std::optional<RailWindowItem> step(int delta, const std::vector<RailWindowItem>& items,
                                       const std::optional<std::string>& frontID, double now);
    // Puts the selection on a window; none when the id names no item.
    std::optional<RailWindowItem> select(const std::string& id, const std::vector<RailWindowItem>& items,
                                         const std::optional<std::string>& frontID, double now);
    // Forgets a closed window; whether anything changed.
    bool remove(const std::string& id);

    struct Listing {
        std::vector<RailWindowItem> items;
        std::size_t selectedIndex = 0;
        bool locked = false;
    };
    // The rail as the phone should show it; the state is left unchanged.
    Listing orderedItems(const std::vector<RailWindowItem>& items, const std::optional<std::string>& frontID,
                         double now) const;

    double lockDuration() const { return lockDuration_; }
    const std::vector<std::string>& mruIDs() const { return mruIDs_; }
    const std::vector<RailWindowItem>& lockedRail() const { return lockedRail_; }
    std::size_t cursorIndex() const { return cursorIndex_; }
    double lastStepTime() const { return lastStepTime_; }
    bool isLocked() const { return isLocked_; }
    const std::optional<std::string>& lastSelectedID() const { return lastSelectedID_; }
    bool isLockActive(double now) const;

    bool operator==(const LinearWindowRailState&) const = default;

  private:
    struct Refreshed {
        std::vector<RailWindowItem> rail;
        std::size_t cursor = 0;
    };
    Refreshed refreshedLockedRail(const std::vector<RailWindowItem>& items) const;
    void startLockedRail(const std::vector<RailWindowItem>& items, const std::optional<std::string>& frontID);
    void moveToFront(const std::string& id);

    double lockDuration_;
    std::vector<std::string> mruIDs_;
    std::vector<RailWindowItem> lockedRail_;
    std::size_t cursorIndex_ = 0;
    double lastStepTime_ = 0;
    bool isLocked_ = false;
    std::optional<std::string> lastSelectedID_;
};

}  // namespace tavlin
