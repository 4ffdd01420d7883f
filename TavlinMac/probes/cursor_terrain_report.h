#pragma once

#include <cstdint>
#include <optional>

#include "kit/packet.h"

namespace tavlin {

// What the phone was last told of the terrain, and when.
struct TerrainReportState {
    CVCursorTerrainKind lastKind = CVCursorTerrainKind::arrow;
    uint8_t lastEdgeMask = 0;
    // When a kind other than arrow was last committed, and a non-zero edge mask last reported.
    uint64_t lastEmitNs = 0;
    uint64_t lastEdgeEmitNs = 0;
};

struct TerrainReport {
    CVCursorTerrainKind kind = CVCursorTerrainKind::arrow;
    // 0 unless a new non-zero mask is being reported.
    uint8_t edgeMask = 0;

    bool operator==(const TerrainReport&) const = default;
};

// Spacing between two committed kinds other than arrow, and between two reported non-zero edge masks.
inline constexpr uint64_t terrainKindSpacingNs = 85'000'000;
inline constexpr uint64_t terrainEdgeSpacingNs = 160'000'000;

// Decides what a probe's finding (kind, edge mask) tells the phone, updating the state. A return to
// the arrow and a return to no edge go out at once; other kinds and edges are spaced so the phone is
// not flooded while the pointer crosses busy terrain. With `kindKnown` false only the edge counts.
std::optional<TerrainReport> decideTerrainReport(TerrainReportState& state, CVCursorTerrainKind kind,
                                                 uint8_t edgeMask, bool kindKnown, uint64_t nowNs);

}  // namespace tavlin
