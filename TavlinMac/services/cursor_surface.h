#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/surface_kind.h"
#include "platform/geometry.h"

namespace tavlin {

// The kind's word, as logs and tests read it.
std::string rawValue(CursorSurfaceKind kind);
std::optional<CursorSurfaceKind> cursorSurfaceKindFromRaw(const std::string& raw);

// One accessibility node; an attribute that is missing reads as empty.
struct CursorAXNodeInfo {
    std::string role = {};
    std::string subrole = {};
    std::string roleDescription = {};
    std::string identifier = {};
    std::string description = {};
    std::string title = {};
    std::vector<std::string> domClassList = {};
    std::string domIdentifier = {};
    std::string url = {};  // read only for web areas

    bool operator==(const CursorAXNodeInfo&) const = default;
};

struct CursorAppInfo {
    std::string bundleIdentifier;
    std::string localizedName;
    bool isDesignedForIPad = false;

    bool operator==(const CursorAppInfo&) const = default;
};

struct CursorSurfaceSnapshot {
    CursorSurfaceKind surface = CursorSurfaceKind::standard;
    int32_t pid = 0;
    std::string bundleID;
    std::string appName;
    std::string windowTitle;
    bool isDesignedForIPad = false;
    bool isWebArea = false;

    bool operator==(const CursorSurfaceSnapshot&) const = default;
};

// A stored snapshot and the uptime at which it was stored (ns; 0: nothing stored yet).
struct TimedSurfaceSnapshot {
    CursorSurfaceSnapshot snapshot;
    uint64_t updatedNs = 0;
};

// A snapshot and whether it came from the cache.
struct QuickSurfaceSnapshot {
    CursorSurfaceSnapshot snapshot;
    bool fromCache = false;
};

}  // namespace tavlin
