#pragma once

#include <cstdint>
#include <functional>

#include "kit/packet.h"

namespace tavlin {

// Watches what lies under the cursor (its shape and the display edges it touches).
class CursorTerrainObserver {
  public:
    // Cursor kind (a CVCursorTerrainKind index) and display-edge mask, on the observer's queue.
    using TerrainChange = std::function<void(uint8_t kind, uint8_t edgeMask)>;

    virtual ~CursorTerrainObserver() = default;

    // Disabling forgets the last reported kind and edges; enabling starts a probe.
    virtual void setEnabled(bool enabled) = 0;
    // Replaces the one change callback; an empty one clears it.
    virtual void setOnTerrainChange(TerrainChange callback) = 0;
};

}  // namespace tavlin
