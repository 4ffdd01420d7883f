#pragma once

#include <optional>
#include <string>

namespace tavlin {

// The outcome of a window or system-interface action of the engine.
struct ActionResult {
    bool ok = false;
    std::optional<std::string> did;
    std::optional<std::string> via;
    std::optional<std::string> error;
    std::optional<int> overlayKind;

    bool operator==(const ActionResult&) const = default;
};

// The outcome of starting a window grab.
struct WindowGrabResult {
    bool ok = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool movable = false;
    bool resizable = false;
    std::optional<std::string> errorCode;
    bool isFullscreen = false;
    bool isFixed = false;
    bool isStaged = false;
    double screenWidth = 0;
    double screenHeight = 0;

    // A failed grab, classified by its code; the screen size is kept as given.
    static WindowGrabResult failure(const std::string& code, double screenWidth, double screenHeight);

    // A copy with the screen size replaced; a value that is not finite and positive becomes 0.
    WindowGrabResult withScreenSize(double width, double height) const;

    bool indicatesFullscreen() const;

    bool operator==(const WindowGrabResult&) const = default;
};

}  // namespace tavlin
