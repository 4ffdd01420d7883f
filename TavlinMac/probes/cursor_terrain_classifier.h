#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/packet.h"
#include "platform/cursor.h"
#include "platform/geometry.h"

namespace tavlin {

// A cursor's size and hot spot as a comparable signature: width and height rounded, the hot spot
// doubled and rounded (half-point units).
struct CursorGeom {
    int w = 0;
    int h = 0;
    int hx = 0;
    int hy = 0;

    bool operator==(const CursorGeom&) const = default;
};

CursorGeom cursorGeom(const CursorMetrics& shape);

// The standard cursors' signatures (each absent when the system does not tell it) and the display
// rectangles the edge mask is measured against.
struct CursorSignatures {
    bool loaded = false;
    std::optional<CursorGeom> arrow, iBeam, pointing, openHand, closedHand, resizeH, resizeV;
    std::vector<Rect> displayBounds;
};

// The kind a cursor's name stands for; absent for an empty or unknown name.
std::optional<CVCursorTerrainKind> terrainKindByName(const std::string& name);
// The kind a cursor of this size and hot spot (points) most likely shows.
CVCursorTerrainKind terrainKindByShape(double width, double height, double hotX, double hotY);
// The current cursor's kind: by its name, else by resemblance to a standard cursor, else by shape.
// No cursor at all is an arrow.
CVCursorTerrainKind classifyCursor(const std::optional<CursorMetrics>& current,
                                   const CursorSignatures& signatures);

// What an accessibility role says of the terrain: a kind, the end of the search (no kind), or
// nothing (look at the parent).
struct TerrainRoleVerdict {
    std::optional<CVCursorTerrainKind> kind;
    bool stop = false;

    bool operator==(const TerrainRoleVerdict&) const = default;
};
TerrainRoleVerdict terrainRoleVerdict(const std::string& role);

// Edge bits of a point on its display: 1 left, 2 right, 4 top, 8 bottom (within 1.5 points of the
// edge). The display is the first whose rectangle, grown by 2 points, holds the point, else the
// first one; no display gives 0.
uint8_t terrainEdgeMask(Point point, const std::vector<Rect>& displays);

}  // namespace tavlin
