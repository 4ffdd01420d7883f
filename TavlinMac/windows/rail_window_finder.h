#pragma once

#include <optional>
#include <vector>

#include "TavlinMac/services/rail_window_item.h"
#include "TavlinMac/windows/rail_probes.h"

namespace tavlin {

// How well an accessibility window stands for a rail item; lower is better.
struct RailCandidateScore {
    double score = 0;
    bool confident = false;
};

// Scores one candidate among `count` for `item`; `preferFocused` lets an application's other windows
// win over its focused one.
RailCandidateScore scoreRailCandidate(const RailWindowItem& item, const AXWindowProbe& candidate, std::size_t count,
                                      bool preferFocused);

// The candidates for `item` among an application's probes: framed standard windows, or in close mode
// (when there are none) any unminimised window.
std::vector<AXWindowProbe> railCandidates(const std::vector<AXWindowProbe>& probes, bool closeMode);

// The index of the best candidate (the first on ties); in close mode only a confident one.
std::optional<std::size_t> bestRailCandidate(const RailWindowItem& item, const std::vector<AXWindowProbe>& candidates,
                                             bool preferFocused, bool closeMode);

}  // namespace tavlin
