#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/json_model.h"

namespace tavlin {

// A rectangle in coordinates normalized to its display (0 to 1).
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const NormalizedRect&) const = default;
};

// One drawing on the selection frame, as the phone sends it.
struct LiveOverlayAnnotation {
    static constexpr size_t maxPoints = 1024;
    static constexpr double defaultLineWidth = 1.0 / 45.0;
    static constexpr double maxLineWidth = 80;
    static constexpr double minFontScale = 0.012;
    static constexpr double maxFontScale = 0.28;
    static constexpr double defaultFontScale = 0.068;

    std::string kind;           // pen, arrow, rect, mosaic or text
    std::vector<double> color;  // red, green, blue, alpha in 0 to 1
    double lineWidth = 0;
    std::vector<std::vector<double>> points;  // [x, y] normalized, from the display's top left
    std::optional<std::string> text;
    std::optional<double> fontScale;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("kind", &LiveOverlayAnnotation::kind),
            field("color", &LiveOverlayAnnotation::color),
            field("lineWidth", &LiveOverlayAnnotation::lineWidth),
            field("points", &LiveOverlayAnnotation::points),
            field("text", &LiveOverlayAnnotation::text),
            field("fontScale", &LiveOverlayAnnotation::fontScale),
        };
    }

    // A copy with every field bounded (colour and points clamped into 0 to 1, at most 1024 points,
    // width and font scale limited), or nothing when the kind is unknown or the drawing has too few
    // points or no text to show. Applying it to its own result changes nothing.
    std::optional<LiveOverlayAnnotation> sanitized() const;

    // The stroke width in points on a canvas of width × height points: widths up to 0.25 are
    // fractions of the shorter side, larger ones count in 360ths of it; between 1.5 points and 12 %
    // of the shorter side.
    double strokeWidth(double width, double height) const;
    // The colour drawn: red, green, blue and alpha, those present clamped into 0 to 1, the missing ones
    // from the default red (alpha only when all four are present).
    std::array<double, 4> drawnColor() const;
    // A coordinate or colour component clamped into 0 to 1; 0 when not finite.
    static double clampedUnit(double value);
    // The text size in points on that canvas: the font scale (or its default) of the shorter side,
    // at least 12 points and at most 28 % of the shorter side.
    double fontSize(double width, double height) const;

    bool operator==(const LiveOverlayAnnotation&) const = default;
};

// The frame a phone draws around the part of a display it is about to capture.
class SelectionFrameOverlay {
  public:
    // Annotations drawn per update; later ones are dropped.
    static constexpr size_t maxAnnotations = 256;

    virtual ~SelectionFrameOverlay() = default;

    // Keeps the newest update and applies it on the main thread; returns at once.
    virtual void update(bool show, std::optional<uint32_t> displayID, double nx, double ny, double nw,
                        double nh) = 0;
    // Main thread: takes the frame off screen and forgets pending updates and annotations.
    virtual void hide() = 0;
    // Main thread: whether the frame's window is on screen.
    virtual bool isWindowVisible() { return false; }
    // False when this overlay cannot draw a frame at all: nobody may be told one is shown.
    virtual bool canDraw() const { return true; }
    // Main thread: shows or moves the frame on that display (the main display when none) and draws
    // the annotations; nothing to show hides it. reassertFront brings the frame above other windows.
    virtual void apply(std::optional<uint32_t> /*displayID*/, std::optional<NormalizedRect> /*rect*/,
                       std::vector<LiveOverlayAnnotation> /*annotations*/, bool /*reassertFront*/) {}

    // x and y clamped into 0 to 1, width and height to what is left of the display; nothing when
    // a value is not finite or the width or height is 0.002 or less.
    static std::optional<NormalizedRect> normalizedRect(const NormalizedRect& rect);
};

}  // namespace tavlin
