#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace tavlin {

// A mouse button as the engine, the API commands and the login-window agent name it.
enum class EngineMouseButton : uint8_t { left = 0, right = 1, middle = 2 };

// Exact, case-sensitive match of "left", "right" or "middle".
std::optional<EngineMouseButton> engineMouseButtonFromRaw(std::string_view raw);
std::string_view rawValue(EngineMouseButton button);
// The platform's button number: left 0, right 1, middle 2.
constexpr int buttonNumber(EngineMouseButton button) {
    return static_cast<int>(button);
}

// An action on the focused window.
enum class WindowControlAction : uint8_t { close, minimize, fullwin };

// Exact match of "close", "minimize" or "fullwin".
std::optional<WindowControlAction> windowControlActionFromRaw(std::string_view raw);
std::string_view rawValue(WindowControlAction action);

// The rectangle swept by the last left drag that ended in another application.
struct LastDragSelection {
    int32_t pid = 0;
    Rect rect;
    uint64_t timestampNs = 0;

    bool operator==(const LastDragSelection&) const = default;
};

// The answer of the editable-field probe: whether text can be typed at the pointer, what was found
// there (a role, possibly with a suffix telling how it was found) and in which application.
struct EditableCheckResult {
    bool editable = false;
    // Selected text lies under or near the pointer.
    bool hasSelection = false;
    std::string role = "-";
    // 0 and empty when unknown.
    int32_t pid = 0;
    std::string appName{};
    // The system cursor is the I-beam (always true for a secure answer).
    bool isIBeam = false;
    // A password field, or secure keyboard entry over something editable.
    bool secure = false;

    bool operator==(const EditableCheckResult&) const = default;
};

// The editable-field probe's last answer and when it was taken (wall-clock seconds).
struct EditableCache {
    double timestamp = 0;
    std::optional<EditableCheckResult> result;
};

// A scroll anchor placed by a click: which application, where and when.
struct ScopedScrollAnchor {
    int32_t pid = 0;
    Point point;
    uint64_t timestampNs = 0;

    bool operator==(const ScopedScrollAnchor&) const = default;
};

// The two scroll anchors the pointer's motion expires.
struct ScrollAnchors {
    std::optional<ScopedScrollAnchor> clickedOmniAnchor;
    std::optional<ScopedScrollAnchor> postClickGlobalLatch;
};

// What a cursor shake reports: whether the pointer started outside the main display, and the centre.
struct ShakeResult {
    bool outside = false;
    int64_t x = 0;
    int64_t y = 0;

    bool operator==(const ShakeResult&) const = default;
};

}  // namespace tavlin
