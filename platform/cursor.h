#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// The shape of a cursor image: its size and hot spot in points (the hot spot from the image's top
// left), the name it was given, if any, and a number that changes whenever the current cursor does.
struct CursorMetrics {
    double width = 0;
    double height = 0;
    double hotX = 0;
    double hotY = 0;
    std::string name;
    uint64_t serial = 0;

    bool operator==(const CursorMetrics&) const = default;
};

// A cursor shape with its pixels: width × height values, row by row, each 0xAARRGGBB with the colour
// premultiplied by alpha.
struct CursorImage {
    CursorMetrics shape;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<uint32_t> pixels;
};

// The system's standard cursors, whose shapes tell a custom cursor's kind by resemblance.
enum class StandardCursor { arrow, iBeam, pointingHand, openHand, closedHand, resizeLeftRight, resizeUpDown };

// The pointer's current cursor as the display shows it. Any thread.
class Cursor {
  public:
    virtual ~Cursor() = default;

    // Whether the current cursor can be read; when false every read is absent.
    virtual bool available() const = 0;
    // The current cursor without its pixels; absent when it cannot be read.
    virtual std::optional<CursorMetrics> currentMetrics() = 0;
    virtual std::optional<CursorImage> currentImage() = 0;
    // The shape of a standard cursor; absent when the system does not say.
    virtual std::optional<CursorMetrics> standardMetrics(StandardCursor cursor) = 0;
};

}  // namespace tavlin
