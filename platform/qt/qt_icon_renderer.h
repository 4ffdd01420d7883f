#pragma once

#include "platform/icon_renderer.h"

namespace tavlin {

// Icons through QIcon: absolute paths as files, other names from the icon theme, drawn centred
// into a transparent square and encoded as PNG.
class QtIconRenderer final : public IconRenderer {
  public:
    std::optional<std::vector<uint8_t>> renderPNG(const std::string& icon, int px) override;
};

}  // namespace tavlin
