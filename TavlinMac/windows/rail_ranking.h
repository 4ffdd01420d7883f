#pragma once

#include <set>
#include <string>
#include <vector>

#include "TavlinMac/services/rail_window_item.h"

namespace tavlin {

// A missing z position or strip top; sorts after every real value.
inline constexpr int missingRailRank = 99999;

// A rail item with the keys it is ranked by.
struct RankedItem {
    RailWindowItem item;
    bool isFullOnStage = false;  // on screen at full size
    bool isStageStrip = false;   // on screen as a small thumbnail
    double stripY = missingRailRank;
    int cgZIndex = missingRailRank;  // position in the front-to-back window list
};

// Names of system processes whose windows never count as the user's windows. Built once, compared
// exactly.
const std::set<std::string>& systemWindowOwnerNames();

// Whether a comes strictly before b: windows on stage front to back, then strip thumbnails top to
// bottom, then the rest front to back, ties broken by id.
bool railRankOrder(const RankedItem& a, const RankedItem& b);

// Stable sort by railRankOrder.
void sortRankedItems(std::vector<RankedItem>& items);

}  // namespace tavlin
