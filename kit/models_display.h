#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/json_model.h"

namespace tavlin {

// One display of this computer; geometry in points.
struct ScreenInfo {
    uint32_t displayID = 0;
    int64_t index = 0;
    std::string name;
    int64_t width = 0;
    int64_t height = 0;
    int64_t originX = 0;
    int64_t originY = 0;
    double scaleFactor = 1;
    bool isMain = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("display_id", &ScreenInfo::displayID),
            field("index", &ScreenInfo::index),
            field("name", &ScreenInfo::name),
            field("width", &ScreenInfo::width),
            field("height", &ScreenInfo::height),
            field("origin_x", &ScreenInfo::originX),
            field("origin_y", &ScreenInfo::originY),
            field("scale_factor", &ScreenInfo::scaleFactor),
            field("is_main", &ScreenInfo::isMain),
        };
    }
    bool operator==(const ScreenInfo& other) const { return modelEqual(*this, other); }
    uint32_t id() const { return displayID; }
};

struct DisplaysResponse {
    bool ok = false;
    std::vector<ScreenInfo> screens;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &DisplaysResponse::ok),
            field("screens", &DisplaysResponse::screens),
            field("error", &DisplaysResponse::error),
        };
    }
    bool operator==(const DisplaysResponse& other) const { return modelEqual(*this, other); }
};

// Makes one display the main display.
struct DisplayLayoutRequest {
    uint32_t mainDisplayID = 0;
    std::optional<bool> mirrorAll;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("main_display_id", &DisplayLayoutRequest::mainDisplayID),
            field("mirror_all", &DisplayLayoutRequest::mirrorAll),
        };
    }
    bool operator==(const DisplayLayoutRequest& other) const { return modelEqual(*this, other); }
};

// One stored screenshot.
struct ShotItem {
    std::string id;
    int64_t width = 0;
    int64_t height = 0;
    int64_t byteCount = 0;
    int64_t screenIndex = 0;
    // "/api/v2/shot/img?id=<id>&raw=1" or "...&w=1440".
    std::string previewURL;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &ShotItem::id),
            field("width", &ShotItem::width),
            field("height", &ShotItem::height),
            field("bytes", &ShotItem::byteCount),
            field("screen", &ShotItem::screenIndex),
            field("url", &ShotItem::previewURL),
        };
    }
    bool operator==(const ShotItem& other) const { return modelEqual(*this, other); }
};

struct CaptureResponse {
    bool ok = false;
    std::vector<ShotItem> shots;
    // The capture path that produced the shots.
    std::string via;
    std::vector<ScreenInfo> screens;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &CaptureResponse::ok),       field("shots", &CaptureResponse::shots),
            field("via", &CaptureResponse::via),     field("screens", &CaptureResponse::screens),
            field("error", &CaptureResponse::error),
        };
    }
    bool operator==(const CaptureResponse& other) const { return modelEqual(*this, other); }
};

// Crops a stored shot; the rectangle is in fractions of the shot's size.
struct CropRequest {
    std::string id;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool copyToClipboard = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &CropRequest::id),    field("x", &CropRequest::x),
            field("y", &CropRequest::y),      field("w", &CropRequest::width),
            field("h", &CropRequest::height), field("clip", &CropRequest::copyToClipboard),
        };
    }
    bool operator==(const CropRequest& other) const { return modelEqual(*this, other); }
};

struct CropResponse {
    bool ok = false;
    std::optional<std::string> id;
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<std::string> previewURL;
    bool copiedToClipboard = false;
    std::optional<std::string> clipboardError;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &CropResponse::ok),
            field("id", &CropResponse::id),
            field("w", &CropResponse::width),
            field("h", &CropResponse::height),
            field("url", &CropResponse::previewURL),
            field("clip", &CropResponse::copiedToClipboard),
            field("clip_error", &CropResponse::clipboardError),
            field("error", &CropResponse::error),
        };
    }
    bool operator==(const CropResponse& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::ScreenInfo> : tavlin::JSONModelHash<tavlin::ScreenInfo> {};
