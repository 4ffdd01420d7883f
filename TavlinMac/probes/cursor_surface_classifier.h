#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/cursor_surface.h"

namespace tavlin {

// The rules that tell a map, a canvas or a sideways-scrolling table from an ordinary surface, given
// the accessibility chain from the element at the pointer (first) up to its window or application.
// Word lists compare trimmed, lower-cased text.
namespace cursor_surface {

CursorSurfaceKind classifyCursorSurface(const std::vector<CursorAXNodeInfo>& chain,
                                        const std::optional<CursorAppInfo>& app);

bool isCanvasOrMapURL(const std::string& url);
bool isCanvasOrMapTitle(const std::string& title);
bool isMapOrCanvasElement(const std::vector<std::string>& domClassList, const std::string& domIdentifier,
                          const std::string& description);
bool isHorizontalScrollWrapper(const CursorAXNodeInfo& node);
bool isNativeMapNode(const CursorAXNodeInfo& node);
bool isNativeMapsApp(const CursorAppInfo& app);
bool containsNonGeographicMapWord(const std::string& text);
bool isBrowserBundleID(const std::string& bundleID);

}  // namespace cursor_surface

}  // namespace tavlin
