#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/json_model.h"

namespace tavlin {

// One installed application.
struct AppInfo {
    std::string name;
    // Empty when the application has none.
    std::string bundleID;
    std::string path;
    // Last path component of `path`.
    std::string appFileName;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("name", &AppInfo::name),
            field("bundle_id", &AppInfo::bundleID),
            field("path", &AppInfo::path),
            field("app_file", &AppInfo::appFileName),
        };
    }
    bool operator==(const AppInfo& other) const { return modelEqual(*this, other); }
    // Identity: the bundle identifier, or the path when there is none.
    const std::string& id() const { return bundleID.empty() ? path : bundleID; }
};

struct AppsListResponse {
    bool ok = false;
    std::vector<AppInfo> apps;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &AppsListResponse::ok),
            field("apps", &AppsListResponse::apps),
            field("error", &AppsListResponse::error),
        };
    }
    bool operator==(const AppsListResponse& other) const { return modelEqual(*this, other); }
};

// One window of the window rail (most recently used first).
struct WindowRailEntry {
    std::string id;
    std::string bundleID;
    std::string appName;
    std::string windowTitle;
    // 1-based position among the rail windows of the same application when it has two or more; else 0.
    int64_t sameAppIndex = 0;
    int64_t sameAppCount = 1;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &WindowRailEntry::id),
            field("bundle_id", &WindowRailEntry::bundleID),
            field("app_name", &WindowRailEntry::appName),
            field("window_title", &WindowRailEntry::windowTitle),
            field("same_app_index", &WindowRailEntry::sameAppIndex),
            field("same_app_count", &WindowRailEntry::sameAppCount),
        };
    }
    bool operator==(const WindowRailEntry& other) const { return modelEqual(*this, other); }
};

struct WindowRailResponse {
    bool ok = false;
    std::vector<WindowRailEntry> windows;
    int64_t activeIndex = 0;
    bool locked = false;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &WindowRailResponse::ok),
            field("windows", &WindowRailResponse::windows),
            field("active_index", &WindowRailResponse::activeIndex),
            field("locked", &WindowRailResponse::locked),
            field("error", &WindowRailResponse::error),
        };
    }
    bool operator==(const WindowRailResponse& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::AppInfo> : tavlin::JSONModelHash<tavlin::AppInfo> {};
template <>
struct std::hash<tavlin::WindowRailEntry> : tavlin::JSONModelHash<tavlin::WindowRailEntry> {};
