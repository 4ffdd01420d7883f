#include "TavlinMac/probes/cursor_surface_classifier.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

using namespace cursor_surface;
using Kind = CursorSurfaceKind;
using Node = CursorAXNodeInfo;

Node role(std::string r) {
    return Node{.role = std::move(r)};
}
Node classes(std::string r, std::vector<std::string> list) {
    return Node{.role = std::move(r), .domClassList = std::move(list)};
}
Node webArea(std::string title, std::string url = "") {
    return Node{.role = "AXWebArea", .title = std::move(title), .url = std::move(url)};
}
Node window(std::string title) {
    return Node{.role = "AXWindow", .title = std::move(title)};
}
CursorAppInfo app(std::string id, std::string name = "") {
    return {std::move(id), std::move(name), false};
}

const CursorAppInfo browser = app("com.google.chrome", "Chrome");
const CursorAppInfo editor = app("org.example.editor", "Editor");

TEST(CursorSurfaceClassification, ChainsAndApplications) {
    struct Case {
        const char* name;
        std::vector<Node> chain;
        std::optional<CursorAppInfo> app;
        Kind expected;
    };
    const Node landmarkImage{.role = "AXImage", .subrole = "AXLandmarkApplication"};
    const Node webAppGroup{.role = "AXGroup", .roleDescription = "Web Application"};
    const std::vector<Case> cases = {
        {"text area in a map page",
         {role("AXTextArea"), webArea("Maps", "https://maps.example.com/")},
         browser,
         Kind::standard},
        {"canvas between leaf and web area",
         {role("AXGroup"), role("AXCanvas"), role("AXGroup"), webArea("Drawing"), window("Drawing")},
         browser,
         Kind::webCanvas},
        {"canvas above the web area does not count",
         {role("AXGroup"), webArea("Page"), role("AXCanvas")},
         browser,
         Kind::standard},
        {"group leaf under a maps title",
         {role("AXGroup"), webArea("Maps - Berlin")},
         browser,
         Kind::webCanvas},
        {"group leaf under a maps title with an em dash",
         {role("AXGroup"), webArea("地图 — 北京")},
         browser,
         Kind::webCanvas},
        {"button leaf under a maps title",
         {role("AXButton"), webArea("Maps - Berlin")},
         browser,
         Kind::standard},
        {"mindmap title", {role("AXGroup"), webArea("My MindMap - Maps")}, browser, Kind::standard},
        {"github title before the service names",
         {role("AXGroup"), webArea("Google Maps clone · GITHUB")},
         browser,
         Kind::standard},
        {"service name in the window title",
         {role("AXGroup"), webArea(""), window("Board — Excalidraw")},
         browser,
         Kind::webCanvas},
        {"map DOM class",
         {classes("AXGroup", {"leaflet-container"}), webArea("Shop")},
         browser,
         Kind::webCanvas},
        {"map DOM class beside a non-geographic word",
         {classes("AXGroup", {"heatmap", "leaflet-container"}), webArea("Stats")},
         browser,
         Kind::standard},
        {"canvas description",
         {Node{.role = "AXGroup", .description = " Canvas "}, webArea("Paint")},
         browser,
         Kind::webCanvas},
        {"application landmark image", {landmarkImage, webArea("App")}, browser, Kind::webCanvas},
        {"application landmark group needs a canvas hint",
         {webAppGroup, webArea("App")},
         browser,
         Kind::standard},
        {"application landmark group with a map URL",
         {role("AXButton"), webAppGroup, webArea("App", "https://example.com/map/7")},
         browser,
         Kind::webCanvas},
        {"map URL",
         {role("AXStaticText"), webArea("x", "https://www.openstreetmap.org/#map=5/51/10")},
         browser,
         Kind::webCanvas},
        {"encyclopedia URL",
         {role("AXStaticText"), webArea("x", "https://en.wikipedia.org/wiki/Map")},
         browser,
         Kind::standard},
        {"table wrapper class",
         {role("AXStaticText"), classes("AXGroup", {"prose", "table-wrapper"}), webArea("Docs")},
         browser,
         Kind::nestedTable},
        {"overflow-x-hidden is not a wrapper",
         {role("AXStaticText"), classes("AXGroup", {"overflow-x-hidden"}), webArea("Page")},
         browser,
         Kind::standard},
        {"row role below the web area",
         {role("AXStaticText"), role("AXRow"), webArea("Page")},
         browser,
         Kind::nestedTable},
        {"map area subrole wins over an editable leaf",
         {role("AXTextField"), Node{.role = "AXGroup", .subrole = "AXMapArea"}, webArea("")},
         browser,
         Kind::nativeMap},
        {"browser window titled maps without a web area",
         {role("AXGroup"), window("  MAPS ")},
         browser,
         Kind::webCanvas},
        {"browser window titled maps with an editable leaf",
         {role("AXTextField"), window("Maps")},
         browser,
         Kind::standard},
        {"maps title in another application", {role("AXGroup"), window("Maps")}, editor, Kind::standard},
        {"maps application by a bundle id part",
         {role("AXGroup"), window("Beijing")},
         app("com.baidu.BaiduMap", "Navigator"),
         Kind::nativeMap},
        {"maps letters inside a longer part",
         {role("AXGroup"), window("Beijing")},
         app("com.example.perhapsmaps", "Perhaps"),
         Kind::standard},
        {"maps application by its name",
         {role("AXGroup")},
         app("org.example.x", "Stadt地图"),
         Kind::nativeMap},
        {"maps application under a blocking leaf",
         {role("AXList"), window("x")},
         app("com.apple.Maps", "Maps"),
         Kind::standard},
        {"native map view",
         {Node{.role = "AXGroup", .identifier = "MKMapView"}, window("x")},
         editor,
         Kind::nativeMap},
        {"native map exact description",
         {Node{.role = "AXGroup", .description = "Map"}, window("x")},
         editor,
         Kind::nativeMap},
        {"sitemap view is no map",
         {Node{.role = "AXGroup", .identifier = "sitemap-mapview"}, window("x")},
         editor,
         Kind::standard},
        {"map identifier on a button",
         {Node{.role = "AXButton", .identifier = "mapview"}, window("x")},
         editor,
         Kind::standard},
        {"native map node under a blocking leaf",
         {role("AXTable"), Node{.role = "AXGroup", .identifier = "mapview"}, window("x")},
         editor,
         Kind::standard},
        {"empty chain without an application", {}, std::nullopt, Kind::standard},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(classifyCursorSurface(c.chain, c.app)), rawValue(c.expected)) << c.name;
    }
}

TEST(CursorSurfaceClassification, MapAndCanvasURLs) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"not a url", false},
        {"file:///maps/x", false},
        {"https://maps.example.com/", true},
        {"https://DITU.example.cn/place", true},
        {"https://www.figma.com/file/abc", true},
        {"https://notfigma.com/", false},
        {"https://example.com/maps", true},
        {"https://example.com/maps/place?q=1", true},
        {"https://example.com/mapsearch", false},
        {"https://maps.example.com/search?q=cafe", false},
        {"https://zh.wikipedia.org/maps/", false},
        {"https://user@example.com:8080/map/", true},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(isCanvasOrMapURL(url), expected) << url;
}

TEST(CursorSurfaceClassification, RawValuesAreTheCaseNames) {
    for (Kind kind : {Kind::nativeMap, Kind::webCanvas, Kind::nestedTable, Kind::standard}) {
        EXPECT_EQ(cursorSurfaceKindFromRaw(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(Kind::nestedTable), "nestedTable");
    EXPECT_EQ(cursorSurfaceKindFromRaw("table"), std::nullopt);
}

}  // namespace
}  // namespace tavlin
