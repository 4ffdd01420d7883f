#include "TavlinMac/probes/cursor_surface_classifier.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>

#include "base/strings.h"

namespace tavlin {

std::string rawValue(CursorSurfaceKind kind) {
    switch (kind) {
        case CursorSurfaceKind::nativeMap:
            return "nativeMap";
        case CursorSurfaceKind::webCanvas:
            return "webCanvas";
        case CursorSurfaceKind::nestedTable:
            return "nestedTable";
        case CursorSurfaceKind::standard:
            return "standard";
    }
    return "standard";
}

std::optional<CursorSurfaceKind> cursorSurfaceKindFromRaw(const std::string& raw) {
    for (CursorSurfaceKind kind : {CursorSurfaceKind::nativeMap, CursorSurfaceKind::webCanvas,
                                   CursorSurfaceKind::nestedTable, CursorSurfaceKind::standard}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

namespace cursor_surface {

namespace {

constexpr std::string_view editableLeafRoles[] = {"AXTextField", "AXTextArea", "AXSearchField",
                                                  "AXComboBox",  "AXMenuItem", "AXMenuBarItem"};
constexpr std::string_view blockingOnlyLeafRoles[] = {"AXList", "AXOutline", "AXTable", "AXScrollBar"};
constexpr std::string_view nonGeographicMapWords[] = {"sitemap", "bitmap",  "keymap",  "colormap", "roadmap",
                                                      "mindmap", "heatmap", "treemap", "sourcemap"};
constexpr std::string_view nativeMapCandidateRoles[] = {"AXImage", "AXGroup",  "AXUnknown", "AXScrollArea",
                                                        "AXOther", "AXCanvas", ""};
constexpr std::string_view nativeMapTokens[] = {"mkmap",    "mapview", "map_view", "mapcanvas", "maparea",
                                                "maplayer", "mamap",   "bmkmap",   "gmsmap",    "qmap"};
constexpr std::string_view nativeMapExactWords[] = {"map", "地图", "map view", "地图视图"};
// The Linux map programs: "org.gnome.maps" is found by its "maps" part.
constexpr std::string_view mapsApplicationIDParts[] = {
    "maps",    "amap", "autonavi", "minimap", "baidumap",   "googlemaps",      "tencentmap",
    "sosomap", "qmap", "earth",    "marble",  "gnome-maps", "google-earth-pro"};
constexpr std::string_view mapOrCanvasDOMTokens[] = {
    "amap-",      "amap_",      "bmap_",         "bmap-",         "tmap-",        "qqmap",
    "mapboxgl",   "mapbox-",    "leaflet-",      "gm-style",      "ol-viewport",  "cesium-",
    "deckgl",     "map-canvas", "map-container", "map_container", "webgl-canvas", "canvas-container",
    "excalidraw", "tldraw",     "konvajs"};
constexpr std::string_view mapOrCanvasDescriptions[] = {"map", "地图", "canvas", "画布"};
constexpr std::string_view scrollWrapperRoles[] = {"AXTable",        "AXRow",       "AXCell",      "AXColumn",
                                                   "AXColumnHeader", "AXRowHeader", "AXScrollArea"};
constexpr std::string_view scrollWrapperTokens[] = {
    "overflow-x", "table-wrapper", "table-container", "markdown-table", "code-block", "hljs", "prism-code"};
constexpr std::string_view scrollWrapperExclusions[] = {"overflow-x-hidden", "overflow-x-clip"};
constexpr std::string_view titleExclusions[] = {
    "搜索", "search", "百科",          "wikipedia", "wiki", "知乎",   "新闻",         "news",
    "文档", "docs",   "documentation", "blog",      "博客", "github", "stackoverflow"};
constexpr std::string_view titleServices[] = {"google maps",   "apple maps",   "baidu maps", "amap",
                                              "openstreetmap", "google earth", "figma",      "miro",
                                              "excalidraw",    "tldraw"};
constexpr std::string_view canvasLeafRoles[] = {"AXWebArea", "AXCanvas", "AXImage", "AXGroup"};
constexpr std::string_view mapHostPrefixes[] = {"map.", "maps.", "ditu.", "earth."};
constexpr std::string_view browserBundleIDs[] = {
    "com.apple.safari", "com.apple.safaritechnologypreview", "com.google.chrome", "com.google.chrome.canary",
    "com.microsoft.edgemac", "company.thebrowser.browser", "com.brave.browser", "org.mozilla.firefox",
    "com.operasoftware.opera", "com.kagi.kagimacos", "com.vivaldi.vivaldi",
    // The same browsers as a Linux session names them.
    "firefox", "firefox-esr", "chromium", "chromium-browser", "google-chrome", "google-chrome-beta",
    "microsoft-edge", "microsoft-edge-beta", "com.microsoft.edge", "brave-browser", "vivaldi-stable",
    "org.gnome.epiphany", "opera", "librewolf", "org.kde.falkon", "org.chromium.chromium"};
// Online encyclopedias: their articles about maps are not maps.
constexpr std::string_view excludedEncyclopediaHosts[] = {"wikipedia.org", "baike.baidu.com"};
// Map services, a map-tile platform, an open map project, design tools and whiteboards.
constexpr std::string_view canvasHosts[] = {"amap.com",   "map.baidu.com",     "map.qq.com",
                                            "mapbox.com", "openstreetmap.org", "figma.com",
                                            "canva.com",  "miro.com",          "excalidraw.com"};

std::string normalized(std::string_view text) {
    return asciiLowercased(trimmedView(text));
}

std::string_view before(std::string_view text, std::string_view separator) {
    const size_t at = text.find(separator);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

bool isBlockingLeafRole(std::string_view role) {
    return isOneOf(role, editableLeafRoles) || isOneOf(role, blockingOnlyLeafRoles);
}

bool isApplicationLandmark(const CursorAXNodeInfo& node) {
    if (node.subrole == "AXLandmarkApplication") return true;
    const std::string description = asciiLowercased(node.roleDescription);
    return description == "web application" || description == "网页应用程序";
}

// Host and path of an absolute URL with an authority; absent for anything else.
struct URLParts {
    std::string host;
    std::string path;
};

std::optional<URLParts> parseURL(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    const auto schemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    };
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())) ||
        !std::all_of(scheme.begin(), scheme.end(), schemeChar)) {
        return std::nullopt;
    }
    const auto invalid = [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>';
    };
    if (std::any_of(url.begin(), url.end(), invalid)) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with("[")) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else {
        host = before(host, ":");
    }
    if (host.empty()) return std::nullopt;
    const std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    return URLParts{asciiLowercased(host), asciiLowercased(path)};
}

std::string firstWindowTitle(const std::vector<CursorAXNodeInfo>& chain) {
    for (const CursorAXNodeInfo& node : chain) {
        if (node.role == "AXWindow") return node.title;
    }
    return {};
}

}  // namespace

bool containsNonGeographicMapWord(const std::string& text) {
    return containsAny(text, nonGeographicMapWords);
}

bool isNativeMapNode(const CursorAXNodeInfo& node) {
    if (!isOneOf(node.role, nativeMapCandidateRoles)) return false;
    for (const std::string* field : {&node.identifier, &node.description, &node.roleDescription}) {
        const std::string text = asciiLowercased(*field);
        if (text.empty() || containsNonGeographicMapWord(text)) continue;
        if (containsAny(text, nativeMapTokens) || isOneOf(text, nativeMapExactWords)) return true;
    }
    return false;
}

bool isNativeMapsApp(const CursorAppInfo& app) {
    const std::string bundleID = asciiLowercased(app.bundleIdentifier);
    if (bundleID == "com.apple.maps") return true;
    const std::string name = normalized(app.localizedName);
    if (name == "地图" || name == "maps" || name == "google earth") return true;
    if (name.ends_with("地图") && !containsNonGeographicMapWord(name)) return true;
    std::string_view rest = bundleID;
    while (!rest.empty()) {
        const size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        if (!part.empty() && isOneOf(part, mapsApplicationIDParts)) return true;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return false;
}

bool isMapOrCanvasElement(const std::vector<std::string>& domClassList, const std::string& domIdentifier,
                          const std::string& description) {
    std::string joined = domIdentifier;
    for (const std::string& name : domClassList) joined += " " + name;
    joined = asciiLowercased(joined);
    // Only spaces means neither an identifier nor a class name.
    if (!trimmedView(joined).empty() && !containsNonGeographicMapWord(joined) &&
        containsAny(joined, mapOrCanvasDOMTokens)) {
        return true;
    }
    return isOneOf(normalized(description), mapOrCanvasDescriptions);
}

bool isHorizontalScrollWrapper(const CursorAXNodeInfo& node) {
    if (isOneOf(node.role, scrollWrapperRoles)) return true;
    std::vector<std::string> tokens{node.domIdentifier};
    tokens.insert(tokens.end(), node.domClassList.begin(), node.domClassList.end());
    for (const std::string& raw : tokens) {
        const std::string token = asciiLowercased(raw);
        if (token.empty() || containsAny(token, scrollWrapperExclusions)) continue;
        if (containsAny(token, scrollWrapperTokens)) return true;
    }
    return false;
}

bool isCanvasOrMapTitle(const std::string& title) {
    const std::string text = normalized(title);
    if (text.empty() || containsNonGeographicMapWord(text) || containsAny(text, titleExclusions))
        return false;
    const std::string_view segment = trimmedView(before(before(text, " - "), " — "));
    if (segment == "maps" || segment == "地图" || segment.ends_with("地图")) return true;
    return containsAny(text, titleServices);
}

bool isCanvasOrMapURL(const std::string& url) {
    if (url.empty()) return false;
    const std::optional<URLParts> parts = parseURL(url);
    if (!parts) return false;
    const std::string& host = parts->host;
    const std::string& path = parts->path;
    if (path.find("/search") != std::string::npos || containsAny(host, excludedEncyclopediaHosts))
        return false;
    for (std::string_view prefix : mapHostPrefixes) {
        if (host.starts_with(prefix)) return true;
    }
    for (std::string_view canvasHost : canvasHosts) {
        if (host == canvasHost) return true;
        // A subdomain: the host ends with the canvas host, right after a dot.
        if (host.size() > canvasHost.size() && host.ends_with(canvasHost) &&
            host[host.size() - canvasHost.size() - 1] == '.') {
            return true;
        }
    }
    return path == "/maps" || path.starts_with("/maps/") || path == "/map" || path.starts_with("/map/");
}

bool isBrowserBundleID(const std::string& bundleID) {
    return isOneOf(asciiLowercased(bundleID), browserBundleIDs);
}

CursorSurfaceKind classifyCursorSurface(const std::vector<CursorAXNodeInfo>& chain,
                                        const std::optional<CursorAppInfo>& app) {
    using Kind = CursorSurfaceKind;
    const auto isRole = [](std::string_view role) {
        return [role](const CursorAXNodeInfo& node) { return node.role == role; };
    };
    if (std::any_of(chain.begin(), chain.end(), [](const CursorAXNodeInfo& n) {
            return n.subrole == "AXMapArea" || n.role == "AXMap";
        })) {
        return Kind::nativeMap;
    }
    const std::string leafRole = chain.empty() ? std::string() : chain.front().role;
    const bool editableLeaf = isOneOf(leafRole, editableLeafRoles);
    const bool blockingLeaf = isBlockingLeafRole(leafRole);
    const std::string windowTitle = firstWindowTitle(chain);

    const auto webArea = std::find_if(chain.begin(), chain.end(), isRole("AXWebArea"));
    if (webArea == chain.end()) {
        if (!blockingLeaf) {
            for (const CursorAXNodeInfo& node : chain) {
                if (node.role == "AXWindow" || node.role == "AXApplication") continue;
                if (isNativeMapNode(node)) return Kind::nativeMap;
            }
        }
        if (app) {
            if (isBrowserBundleID(app->bundleIdentifier) && !editableLeaf) {
                return isCanvasOrMapTitle(windowTitle) ? Kind::webCanvas : Kind::standard;
            }
            if (!blockingLeaf && isNativeMapsApp(*app)) return Kind::nativeMap;
        }
        return Kind::standard;
    }

    if (editableLeaf) return Kind::standard;
    const std::vector<CursorAXNodeInfo> below(chain.begin(), webArea);
    const std::string& webTitle = webArea->title;
    const std::string& url = webArea->url;
    const bool canvasHint =
        isCanvasOrMapURL(url) || isCanvasOrMapTitle(webTitle) || isCanvasOrMapTitle(windowTitle);
    for (const CursorAXNodeInfo& node : below) {
        if (node.role == "AXCanvas") return Kind::webCanvas;
        if (isMapOrCanvasElement(node.domClassList, node.domIdentifier, node.description))
            return Kind::webCanvas;
        if (isApplicationLandmark(node)) {
            if (node.role == "AXImage") return Kind::webCanvas;
            if (node.role == "AXGroup" && canvasHint) return Kind::webCanvas;
        }
    }
    if (isCanvasOrMapURL(url)) return Kind::webCanvas;
    if (isOneOf(leafRole, canvasLeafRoles) &&
        (isCanvasOrMapTitle(webTitle) || isCanvasOrMapTitle(windowTitle))) {
        return Kind::webCanvas;
    }
    if (std::any_of(below.begin(), below.end(),
                    [](const CursorAXNodeInfo& n) { return isHorizontalScrollWrapper(n); })) {
        return Kind::nestedTable;
    }
    return Kind::standard;
}

}  // namespace cursor_surface

}  // namespace tavlin
