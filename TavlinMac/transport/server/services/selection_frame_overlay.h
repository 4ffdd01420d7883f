#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavlin {

// A rectangle in coordinates normalized to its display (0 to 1).
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const NormalizedRect&) const = default;
};

// One drawing on the selection frame.
struct LiveOverlayAnnotation {
    std::string kind;
    std::array<double, 4> color{};  // red, green, blue, alpha in 0 to 1
    double lineWidth = 0;
    std::vector<std::pair<double, double>> points;  // normalized x, y
    std::optional<std::string> text;
    std::optional<double> fontScale;

    bool operator==(const LiveOverlayAnnotation&) const = default;
};

// The frame a phone draws around the part of a display it is about to capture.
class SelectionFrameOverlay {
  public:
    virtual ~SelectionFrameOverlay() = default;

    // Keeps the newest update and applies it on the main thread; returns at once.
    virtual void update(bool show, std::optional<uint32_t> displayID, double nx, double ny, double nw,
                        double nh) = 0;
    // Main thread: takes the frame off screen and forgets pending updates and annotations.
    virtual void hide() = 0;
};

}  // namespace tavlin
