#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// Draws application icons. Call on the main thread: the toolkit's icon lookup lives there.
class IconRenderer {
  public:
    virtual ~IconRenderer() = default;

    // The icon a desktop file names (a theme icon name or an absolute image path) as a PNG of
    // exactly `px` by `px` pixels; absent when there is no such icon or it cannot be drawn.
    virtual std::optional<std::vector<uint8_t>> renderPNG(const std::string& icon, int px) = 0;
};

}  // namespace tavlin
