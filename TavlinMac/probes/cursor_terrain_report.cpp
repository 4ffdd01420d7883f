#include "TavlinMac/probes/cursor_terrain_report.h"

#include "TavlinMac/injection/uptime.h"

namespace tavlin {

std::optional<TerrainReport> decideTerrainReport(TerrainReportState& state, CVCursorTerrainKind kind,
                                                 uint8_t edgeMask, bool kindKnown, uint64_t nowNs) {
    // The edge first: a new non-zero mask when its spacing allows (else it is neither told nor
    // remembered, so a later probe finds it again), a return to 0 at once.
    uint8_t edgeOut = 0;
    bool edgeChanged = false;
    if (edgeMask != 0 && edgeMask != state.lastEdgeMask) {
        if (agedAtLeast(state.lastEdgeEmitNs, nowNs, terrainEdgeSpacingNs)) {
            state.lastEdgeMask = edgeMask;
            state.lastEdgeEmitNs = nowNs;
            edgeOut = edgeMask;
            edgeChanged = true;
        }
    } else if (edgeMask == 0 && state.lastEdgeMask != 0) {
        state.lastEdgeMask = 0;
        edgeChanged = true;
    }
    const auto edgeOnly = [&]() -> std::optional<TerrainReport> {
        if (!edgeChanged) return std::nullopt;
        return TerrainReport{state.lastKind, edgeOut};
    };

    if (!kindKnown || kind == state.lastKind) return edgeOnly();
    if (kind == CVCursorTerrainKind::arrow) {
        state.lastKind = kind;
        return TerrainReport{kind, edgeOut};
    }
    if (!agedAtLeast(state.lastEmitNs, nowNs, terrainKindSpacingNs)) return edgeOnly();
    state.lastKind = kind;
    state.lastEmitNs = nowNs;
    return TerrainReport{kind, edgeOut};
}

}  // namespace tavlin
