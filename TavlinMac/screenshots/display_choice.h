#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TavlinMac/services/screen_capture_service.h"
#include "platform/geometry.h"
#include "platform/screen_capture.h"

namespace tavlin {

// The display a capture takes, its position in the display list and its backing scale.
struct DisplayChoice {
    uint32_t displayID = 0;
    int64_t screenIndex = 0;
    double scale = 2.0;

    bool operator==(const DisplayChoice&) const = default;
};

// Chooses among `displays` (main first, then by left edge): the display with `displayID` when given
// and listed; else, without followCursor, the one at `screenIndex`; with followCursor (and no id asked
// for) the one under the pointer, counting its right and bottom edges when no display holds the pointer
// inside; else the first. With no display at all: `mainDisplayID`, index 0, scale 2.
DisplayChoice pickDisplay(const std::vector<ActiveDisplayInfo>& displays, int64_t screenIndex,
                          bool followCursor, std::optional<uint32_t> displayID, std::optional<Point> cursor,
                          uint32_t mainDisplayID);

// The largest picture a display shows in its own pixels: the native mode, oriented like the current
// one and no larger than it; either alone when the other is unknown.
std::optional<PixelSize> nativePixelSize(const DisplayModeSizes& modes);

// The capture size of a display of width × height points at `scale` (0.5...4, else 2), reduced to fit
// the native size (turned like the target) with its aspect ratio kept.
PixelSize captureTargetSize(int width, int height, double scale, std::optional<PixelSize> native);

}  // namespace tavlin
