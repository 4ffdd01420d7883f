#include "TavlinMac/probes/cursor_terrain_classifier.h"

#include <gtest/gtest.h>

#include "tests/support/fake_cursor.h"

namespace tavlin {
namespace {

using Kind = CVCursorTerrainKind;

TEST(CursorTerrainClassification, ShapesOfUnnamedCursors) {
    struct Case {
        double w, h, hx, hy;
        Kind want;
    };
    const Case cases[] = {
        {32, 32, 12, 4, Kind::pointer},     // a hand: hot spot on the finger tip
        {32, 16, 16, 8, Kind::resizeEdge},  // wide with a centred hot spot
        {16, 32, 8, 16, Kind::resizeEdge},  // tall likewise
        {20, 20, 10, 10, Kind::iBeam},      // square with a centred hot spot
        {64, 64, 32, 32, Kind::arrow},      // too large to judge
        {11, 11, 5, 5, Kind::arrow},        // too small to judge
        {16, 16, 0, 0, Kind::arrow},        // hot spot in the top left corner
        {32, 32, 30, 30, Kind::arrow},      // hot spot near the bottom right: nothing known
        {20, 20, 5.5, 10, Kind::arrow},     // neither corner, hand nor centre
        {24, 24, 9, 1.5, Kind::pointer},    // ry 0.0625, just inside the hand's band
        {24, 24, 9, 1.4, Kind::arrow},      // ry 0.058, just outside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrainKindByShape(c.w, c.h, c.hx, c.hy), c.want)
            << c.w << "x" << c.h << " hot " << c.hx << "," << c.hy;
        EXPECT_EQ(classifyCursor(cursorMetrics(c.w, c.h, c.hx, c.hy), {}), c.want);
    }
}

TEST(CursorTerrainClassification, NamesWinOverShapes) {
    struct Case {
        const char* name;
        Kind want;
    };
    const Case cases[] = {
        {"left_ptr", Kind::arrow},
        {"default", Kind::arrow},
        {"xterm", Kind::iBeam},
        {"text", Kind::iBeam},
        {"vertical-text", Kind::iBeam},
        {"hand1", Kind::pointer},
        {"hand2", Kind::pointer},
        {"pointer", Kind::pointer},
        {"grab", Kind::pointer},
        {"grabbing", Kind::pointer},
        {"sb_h_double_arrow", Kind::resizeEdge},
        {"col-resize", Kind::resizeEdge},
        {"ns-resize", Kind::resizeEdge},
        {"left_side", Kind::resizeEdge},
        {"s-resize", Kind::resizeEdge},
    };
    // The shape alone would say iBeam; every name overrides it.
    for (const Case& c : cases) {
        EXPECT_EQ(terrainKindByName(c.name), c.want) << c.name;
        EXPECT_EQ(classifyCursor(cursorMetrics(20, 20, 10, 10, c.name), {}), c.want) << c.name;
    }
    // Names are exact; unknown ones and none leave it to the shape.
    for (const char* other : {"", "Left_Ptr", "xterm ", "watch", "crosshair", "nw-resize"}) {
        EXPECT_EQ(terrainKindByName(other), std::nullopt) << other;
        EXPECT_EQ(classifyCursor(cursorMetrics(20, 20, 10, 10, other), {}), Kind::iBeam) << other;
    }
    EXPECT_EQ(classifyCursor(std::nullopt, {}), Kind::arrow);
}

TEST(CursorTerrainClassification, StandardSignaturesBeforeShapes) {
    CursorSignatures signatures;
    signatures.loaded = true;
    // A theme's hand whose shape alone would read as an arrow, and an I-beam that would read as a hand.
    signatures.pointing = cursorGeom(cursorMetrics(24, 24, 4.5, 1));
    signatures.iBeam = cursorGeom(cursorMetrics(32, 32, 12, 4));
    signatures.resizeV = cursorGeom(cursorMetrics(40, 40, 20, 20));

    EXPECT_EQ(classifyCursor(cursorMetrics(24, 24, 4.5, 1), signatures), Kind::pointer);
    // Hot spots compare in half points: 4.5 and 4.6 are both 9 half points, 4.8 is not.
    EXPECT_EQ(classifyCursor(cursorMetrics(24, 24, 4.6, 1.2), signatures), Kind::pointer);
    EXPECT_EQ(classifyCursor(cursorMetrics(24, 24, 4.8, 1), signatures), Kind::arrow);
    EXPECT_EQ(classifyCursor(cursorMetrics(32, 32, 12, 4), signatures), Kind::iBeam);
    EXPECT_EQ(classifyCursor(cursorMetrics(40, 40, 20, 20), signatures), Kind::resizeEdge);
    // Sizes are rounded half away from zero.
    EXPECT_EQ(classifyCursor(cursorMetrics(39.5, 40.4, 20, 20), signatures), Kind::resizeEdge);
    // The arrow's signature comes first when two standard cursors look alike.
    signatures.arrow = signatures.iBeam;
    EXPECT_EQ(classifyCursor(cursorMetrics(32, 32, 12, 4), signatures), Kind::arrow);
    // A name still wins.
    EXPECT_EQ(classifyCursor(cursorMetrics(32, 32, 12, 4, "hand2"), signatures), Kind::pointer);
}

TEST(CursorTerrainClassification, AccessibilityRoles) {
    using V = TerrainRoleVerdict;
    struct Case {
        const char* role;
        V want;
    };
    const Case cases[] = {
        {"AXButton", {Kind::pointer, false}},
        {"AXLink", {Kind::pointer, false}},
        {"AXMenuBarItem", {Kind::pointer, false}},
        {"AXSegmentedControl", {Kind::pointer, false}},
        {"AXTextField", {Kind::iBeam, false}},
        {"AXComboBox", {Kind::iBeam, false}},
        {"AXSplitter", {Kind::resizeEdge, false}},
        {"AXGrowArea", {Kind::resizeEdge, false}},
        {"AXWindow", {std::nullopt, true}},
        {"AXWebArea", {std::nullopt, true}},
        {"AXScrollArea", {std::nullopt, true}},
        {"AXApplication", {std::nullopt, true}},
        {"AXStaticText", {}},
        {"AXGroup", {}},
        {"axlink", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(terrainRoleVerdict(c.role), c.want) << c.role;
}

TEST(CursorTerrainClassification, EdgeMasks) {
    const std::vector<Rect> one{{0, 0, 1920, 1080}};
    // A second display to the right of the first, and one above it starting at a negative origin.
    const std::vector<Rect> three{{0, 0, 1920, 1080}, {1920, 0, 1280, 800}, {-400, -900, 1600, 900}};
    struct Case {
        Point p;
        const std::vector<Rect>* displays;
        uint8_t want;
    };
    const Case cases[] = {
        {{500, 300}, &one, 0},    {{1.5, 300}, &one, 1},
        {{1.6, 300}, &one, 0},    {{1918.5, 300}, &one, 2},
        {{1918.4, 300}, &one, 0}, {{500, 0}, &one, 4},
        {{500, 1079}, &one, 8},   {{0, 0}, &one, 5},
        {{1919, 1079}, &one, 10}, {{5000, 5000}, &one, 10},  // off every display: measured on the first
        {{1920, 300}, &three, 2},  // the first display, grown by 2 points, still holds it
        {{1924, 0}, &three, 4},    // beyond that, the second display
        {{3199, 0}, &three, 6},   {{-400, -900}, &three, 5},
        {{500, -0.5}, &three, 4},  // still on the first display's top band
    };
    for (const Case& c : cases) EXPECT_EQ(terrainEdgeMask(c.p, *c.displays), c.want) << c.p.x << "," << c.p.y;
    EXPECT_EQ(terrainEdgeMask({0, 0}, {}), 0);
}

}  // namespace
}  // namespace tavlin
