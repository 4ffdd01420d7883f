#include "TavlinMac/probes/cursor_terrain_report.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlin {
namespace {

using Kind = CVCursorTerrainKind;

std::string text(const std::optional<TerrainReport>& report) {
    if (!report) return "-";
    return std::to_string(static_cast<int>(report->kind)) + "/" + std::to_string(report->edgeMask);
}

// One probe's finding at a time, in order, against one state: the time in ms, what the probe found
// and what the phone is told ("kind/edge", "-" for nothing). Kinds: 0 arrow, 1 iBeam, 2 pointer, 3 resize.
struct Step {
    int atMs;
    Kind kind;
    uint8_t edge;
    bool kindKnown;
    const char* told;
};

void run(const std::vector<Step>& steps) {
    TerrainReportState state;
    constexpr uint64_t origin = 1'000'000'000'000;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const uint64_t now = origin + uint64_t(s.atMs) * 1'000'000;
        EXPECT_EQ(text(decideTerrainReport(state, s.kind, s.edge, s.kindKnown, now)), s.told)
            << "step " << i << " at " << s.atMs << " ms";
    }
}

TEST(CursorTerrainReport, KindsAreSpacedButTheArrowReturnsAtOnce) {
    run({
        {0, Kind::arrow, 0, true, "-"},       // nothing new
        {10, Kind::iBeam, 0, true, "1/0"},    // the first kind goes out
        {100, Kind::iBeam, 0, true, "-"},     // the same kind again: nothing
        {95, Kind::pointer, 0, true, "2/0"},  // 85 ms after the iBeam: due
    });
    run({
        {0, Kind::pointer, 0, true, "2/0"},
        {50, Kind::resizeEdge, 0, true, "-"},    // 50 ms later: not committed
        {84, Kind::resizeEdge, 0, true, "-"},    // still short of 85 ms
        {85, Kind::resizeEdge, 0, true, "3/0"},  // now
        {90, Kind::arrow, 0, true, "0/0"},       // the arrow never waits
        {100, Kind::pointer, 0, true, "-"},      // the arrow did not restart the spacing: 15 ms
        {170, Kind::pointer, 0, true, "2/0"},    // 85 ms after the resize
        {171, Kind::pointer, 0, false, "-"},     // a fast probe's kind is ignored
        {300, Kind::iBeam, 0, false, "-"},
    });
}

TEST(CursorTerrainReport, EdgesAreSpacedButLeavingAnEdgeIsToldAtOnce) {
    run({
        {0, Kind::arrow, 2, false, "0/2"},  // entering the right edge band
        {50, Kind::arrow, 2, true, "-"},    // staying there
        {60, Kind::arrow, 0, true, "0/0"},  // leaving it: at once
        {100, Kind::arrow, 2, true, "-"},   // back within 160 ms: neither told nor kept
        {159, Kind::arrow, 2, false, "-"},
        {160, Kind::arrow, 2, false, "0/2"},  // a later probe finds it due
        {200, Kind::arrow, 5, false, "-"},    // another corner too soon
        {400, Kind::arrow, 5, false, "0/5"},  // the top left corner
        {420, Kind::iBeam, 5, true, "1/0"},   // a new kind with the edge unchanged: edge 0
        {600, Kind::iBeam, 8, false, "1/8"},  // a new edge keeps the committed kind
        {620, Kind::pointer, 0, true, "2/0"},
        {640, Kind::iBeam, 0, true, "-"},  // too soon for a kind, and no edge change
        {650, Kind::iBeam, 4, true, "-"},  // nor an edge: 50 ms after the last one
        {660, Kind::iBeam, 0, true, "-"},  // the untold edge was never kept: no return to 0
        {760, Kind::iBeam, 0, true, "1/0"},
        {800, Kind::iBeam, 1, true, "1/1"},       // the kind is the same, the edge is due
        {810, Kind::resizeEdge, 0, true, "1/0"},  // kind not due yet; the edge's return goes out
        {900, Kind::arrow, 2, true, "0/0"},       // the arrow at once, the edge not yet due
        {1000, Kind::arrow, 2, true, "0/2"},
    });
}

}  // namespace
}  // namespace tavlin
