#include "TavlinMac/windows/linear_window_rail_state.h"

#include <algorithm>
#include <map>
#include <set>

namespace tavlin {

namespace {

bool names(const std::optional<std::string>& id) {
    return id && !id->empty();
}

bool hasItem(const std::vector<RailWindowItem>& items, const std::string& id) {
    return std::any_of(items.begin(), items.end(), [&](const RailWindowItem& item) { return item.id == id; });
}

void moveIDToFront(std::vector<std::string>& ids, const std::string& id) {
    if (id.empty()) return;
    std::erase(ids, id);
    ids.insert(ids.begin(), id);
    if (ids.size() > LinearWindowRailState::maxRecentIDs) ids.resize(LinearWindowRailState::maxRecentIDs);
}

}  // namespace

std::vector<RailWindowItem> LinearWindowRailState::order(const std::vector<RailWindowItem>& items,
                                                         const std::vector<std::string>& recentIDs,
                                                         const std::optional<std::string>& frontID) {
    std::map<std::string, const RailWindowItem*> byID;
    for (const auto& item : items) byID.emplace(item.id, &item);
    std::set<std::string> placed;
    std::vector<RailWindowItem> out;
    const auto place = [&](const std::string& id) {
        const auto found = byID.find(id);
        if (found == byID.end() || !placed.insert(id).second) return;
        out.push_back(*found->second);
    };
    if (names(frontID)) place(*frontID);
    for (const auto& id : recentIDs) place(id);
    for (const auto& item : items) place(item.id);
    return out;
}

bool LinearWindowRailState::isLockActive(double now) const {
    return isLocked_ && !lockedRail_.empty() && now >= lastStepTime_ && now - lastStepTime_ < lockDuration_;
}

void LinearWindowRailState::moveToFront(const std::string& id) {
    moveIDToFront(mruIDs_, id);
}

void LinearWindowRailState::noteSelected(const std::string& id) {
    if (id.empty()) return;
    moveToFront(id);
    isLocked_ = false;
    lockedRail_.clear();
    cursorIndex_ = 0;
    lastSelectedID_ = id;
}

LinearWindowRailState::Refreshed LinearWindowRailState::refreshedLockedRail(
    const std::vector<RailWindowItem>& items) const {
    std::map<std::string, const RailWindowItem*> fresh;
    for (const auto& item : items) fresh.emplace(item.id, &item);
    Refreshed out;
    out.cursor = cursorIndex_;
    for (std::size_t i = 0; i < lockedRail_.size(); ++i) {
        const auto found = fresh.find(lockedRail_[i].id);
        if (found != fresh.end()) {
            out.rail.push_back(*found->second);
        } else if (i < cursorIndex_ && out.cursor > 0) {
            --out.cursor;
        }
    }
    if (!out.rail.empty()) out.cursor = std::min(out.cursor, out.rail.size() - 1);
    return out;
}

void LinearWindowRailState::startLockedRail(const std::vector<RailWindowItem>& items,
                                            const std::optional<std::string>& frontID) {
    if (names(lastSelectedID_)) moveToFront(*lastSelectedID_);
    if (names(frontID) && hasItem(items, *frontID)) moveToFront(*frontID);
    lockedRail_ = order(items, mruIDs_, frontID);
    isLocked_ = true;
}

std::optional<RailWindowItem> LinearWindowRailState::step(int delta, const std::vector<RailWindowItem>& items,
                                                          const std::optional<std::string>& frontID,
                                                          double now) {
    if (delta == 0 || items.empty()) return std::nullopt;
    if (isLockActive(now)) {
        auto refreshed = refreshedLockedRail(items);
        if (refreshed.rail.empty()) {
            lockedRail_ = order(items, mruIDs_, frontID);
            cursorIndex_ = 0;
        } else {
            lockedRail_ = std::move(refreshed.rail);
            cursorIndex_ = refreshed.cursor;
        }
    } else {
        startLockedRail(items, frontID);
        cursorIndex_ = 0;
    }
    const auto n = static_cast<long long>(lockedRail_.size());
    if (n == 0) return std::nullopt;
    if (n > 1) {
        const long long moved = (static_cast<long long>(cursorIndex_) + delta) % n;
        cursorIndex_ = static_cast<std::size_t>((moved + n) % n);
    }
    const auto& item = lockedRail_[n == 1 ? 0 : cursorIndex_];
    lastStepTime_ = now;
    lastSelectedID_ = item.id;
    return item;
}

std::optional<RailWindowItem> LinearWindowRailState::select(const std::string& id,
                                                            const std::vector<RailWindowItem>& items,
                                                            const std::optional<std::string>& frontID,
                                                            double now) {
    if (id.empty() || items.empty()) return std::nullopt;
    const auto target =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == id; });
    if (target == items.end()) return std::nullopt;
    if (isLockActive(now)) {
        auto refreshed = refreshedLockedRail(items);
        if (!hasItem(refreshed.rail, id)) refreshed.rail.push_back(*target);
        lockedRail_ = std::move(refreshed.rail);
        cursorIndex_ = refreshed.cursor;
    } else {
        startLockedRail(items, frontID);
    }
    const auto at =
        std::find_if(lockedRail_.begin(), lockedRail_.end(), [&](const auto& item) { return item.id == id; });
    if (at == lockedRail_.end()) return std::nullopt;
    cursorIndex_ = static_cast<std::size_t>(at - lockedRail_.begin());
    lastStepTime_ = now;
    lastSelectedID_ = id;
    return *at;
}

bool LinearWindowRailState::remove(const std::string& id) {
    if (id.empty()) return false;
    const bool removedRecent = std::erase(mruIDs_, id) > 0;
    const auto firstRecent = [&]() -> std::optional<std::string> {
        if (mruIDs_.empty()) return std::nullopt;
        return mruIDs_.front();
    };
    const auto at =
        std::find_if(lockedRail_.begin(), lockedRail_.end(), [&](const auto& item) { return item.id == id; });
    if (at == lockedRail_.end()) {
        if (lastSelectedID_ != id) return removedRecent;
        if (!lockedRail_.empty() && isLocked_) {
            lastSelectedID_ = lockedRail_[std::min(cursorIndex_, lockedRail_.size() - 1)].id;
        } else {
            lastSelectedID_ = firstRecent();
        }
        return true;
    }
    const auto k = static_cast<std::size_t>(at - lockedRail_.begin());
    lockedRail_.erase(at);
    if (lockedRail_.empty()) {
        cursorIndex_ = 0;
        isLocked_ = false;
        if (lastSelectedID_ == id) lastSelectedID_ = firstRecent();
        return true;
    }
    if (k < cursorIndex_) {
        --cursorIndex_;
    } else if (cursorIndex_ >= lockedRail_.size()) {
        cursorIndex_ = lockedRail_.size() - 1;
    }
    if (lastSelectedID_ == id) lastSelectedID_ = lockedRail_[cursorIndex_].id;
    return true;
}

LinearWindowRailState::Listing LinearWindowRailState::orderedItems(const std::vector<RailWindowItem>& items,
                                                                   const std::optional<std::string>& frontID,
                                                                   double now) const {
    if (items.empty()) return {};
    if (isLockActive(now)) {
        auto refreshed = refreshedLockedRail(items);
        if (!refreshed.rail.empty()) return {std::move(refreshed.rail), refreshed.cursor, true};
    }
    auto recent = mruIDs_;
    if (names(lastSelectedID_)) moveIDToFront(recent, *lastSelectedID_);
    if (names(frontID) && hasItem(items, *frontID)) moveIDToFront(recent, *frontID);
    return {order(items, recent, frontID), 0, false};
}

}  // namespace tavlin
