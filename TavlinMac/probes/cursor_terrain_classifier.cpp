#include "TavlinMac/probes/cursor_terrain_classifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "TavlinMac/injection/numeric.h"

namespace tavlin {

namespace {

using Kind = CVCursorTerrainKind;

int rounded(double value) {
    return static_cast<int>(roundToInt64(std::clamp(value, -1e6, 1e6)));
}

// Names of the cursor themes and of the X cursor font.
constexpr std::array<std::pair<std::string_view, Kind>, 36> namedCursors{{
    {"left_ptr", Kind::arrow},
    {"default", Kind::arrow},
    {"arrow", Kind::arrow},
    {"top_left_arrow", Kind::arrow},
    {"xterm", Kind::iBeam},
    {"text", Kind::iBeam},
    {"ibeam", Kind::iBeam},
    {"vertical-text", Kind::iBeam},
    {"hand1", Kind::pointer},
    {"hand2", Kind::pointer},
    {"pointer", Kind::pointer},
    {"pointing_hand", Kind::pointer},
    {"grab", Kind::pointer},
    {"openhand", Kind::pointer},
    {"grabbing", Kind::pointer},
    {"closedhand", Kind::pointer},
    {"sb_h_double_arrow", Kind::resizeEdge},
    {"h_double_arrow", Kind::resizeEdge},
    {"ew-resize", Kind::resizeEdge},
    {"col-resize", Kind::resizeEdge},
    {"size_hor", Kind::resizeEdge},
    {"split_h", Kind::resizeEdge},
    {"sb_v_double_arrow", Kind::resizeEdge},
    {"v_double_arrow", Kind::resizeEdge},
    {"ns-resize", Kind::resizeEdge},
    {"row-resize", Kind::resizeEdge},
    {"size_ver", Kind::resizeEdge},
    {"split_v", Kind::resizeEdge},
    {"left_side", Kind::resizeEdge},
    {"w-resize", Kind::resizeEdge},
    {"right_side", Kind::resizeEdge},
    {"e-resize", Kind::resizeEdge},
    {"top_side", Kind::resizeEdge},
    {"n-resize", Kind::resizeEdge},
    {"bottom_side", Kind::resizeEdge},
    {"s-resize", Kind::resizeEdge},
}};

constexpr std::array<std::string_view, 14> pointerRoles{"AXButton",
                                                        "AXLink",
                                                        "AXPopUpButton",
                                                        "AXMenuButton",
                                                        "AXMenuItem",
                                                        "AXMenuBarItem",
                                                        "AXCheckBox",
                                                        "AXRadioButton",
                                                        "AXTab",
                                                        "AXDockItem",
                                                        "AXDisclosureTriangle",
                                                        "AXIncrementor",
                                                        "AXColorWell",
                                                        "AXSegmentedControl"};
constexpr std::array<std::string_view, 4> textRoles{"AXTextField", "AXTextArea", "AXSearchField",
                                                    "AXComboBox"};
constexpr std::array<std::string_view, 2> resizeRoles{"AXSplitter", "AXGrowArea"};
constexpr std::array<std::string_view, 4> stopRoles{"AXWindow", "AXApplication", "AXScrollArea", "AXWebArea"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& value) {
    for (std::string_view entry : list)
        if (entry == value) return true;
    return false;
}

}  // namespace

CursorGeom cursorGeom(const CursorMetrics& shape) {
    return {rounded(shape.width), rounded(shape.height), rounded(shape.hotX * 2), rounded(shape.hotY * 2)};
}

std::optional<CVCursorTerrainKind> terrainKindByName(const std::string& name) {
    for (const auto& [cursorName, kind] : namedCursors)
        if (cursorName == name) return kind;
    return std::nullopt;
}

CVCursorTerrainKind terrainKindByShape(double width, double height, double hotX, double hotY) {
    if (!(width >= 12 && width <= 48) || !(height >= 12 && height <= 48)) return Kind::arrow;
    const double rx = hotX / width;
    const double ry = hotY / height;
    if (rx < 0.28 && ry < 0.28) return Kind::arrow;
    if (rx >= 0.28 && rx <= 0.48 && ry >= 0.06 && ry <= 0.34) return Kind::pointer;
    if (std::abs(rx - 0.5) <= 0.14 && std::abs(ry - 0.5) <= 0.14) {
        const double aspect = width / height;
        return aspect >= 1.18 || aspect <= 0.85 ? Kind::resizeEdge : Kind::iBeam;
    }
    return Kind::arrow;
}

CVCursorTerrainKind classifyCursor(const std::optional<CursorMetrics>& current,
                                   const CursorSignatures& signatures) {
    if (!current) return Kind::arrow;
    if (const auto named = terrainKindByName(current->name)) return *named;
    const CursorGeom geom = cursorGeom(*current);
    const std::array<std::pair<const std::optional<CursorGeom>*, Kind>, 7> bySignature{{
        {&signatures.arrow, Kind::arrow},
        {&signatures.iBeam, Kind::iBeam},
        {&signatures.pointing, Kind::pointer},
        {&signatures.openHand, Kind::pointer},
        {&signatures.closedHand, Kind::pointer},
        {&signatures.resizeH, Kind::resizeEdge},
        {&signatures.resizeV, Kind::resizeEdge},
    }};
    for (const auto& [signature, kind] : bySignature)
        if (*signature && **signature == geom) return kind;
    return terrainKindByShape(current->width, current->height, current->hotX, current->hotY);
}

TerrainRoleVerdict terrainRoleVerdict(const std::string& role) {
    if (listed(pointerRoles, role)) return {Kind::pointer, false};
    if (listed(textRoles, role)) return {Kind::iBeam, false};
    if (listed(resizeRoles, role)) return {Kind::resizeEdge, false};
    if (listed(stopRoles, role)) return {std::nullopt, true};
    return {};
}

uint8_t terrainEdgeMask(Point point, const std::vector<Rect>& displays) {
    if (displays.empty()) return 0;
    Rect display = displays.front();
    for (const Rect& candidate : displays) {
        const Rect grown{candidate.x - 2, candidate.y - 2, candidate.width + 4, candidate.height + 4};
        if (grown.contains(point)) {
            display = candidate;
            break;
        }
    }
    uint8_t mask = 0;
    if (point.x <= display.minX() + 1.5) mask |= 1;
    if (point.x >= display.maxX() - 1.5) mask |= 2;
    if (point.y <= display.minY() + 1.5) mask |= 4;
    if (point.y >= display.maxY() - 1.5) mask |= 8;
    return mask;
}

}  // namespace tavlin
