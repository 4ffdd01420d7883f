#pragma once

#include <cstdint>

namespace tavlin {

// What lies under the pointer, as far as scrolling and zooming care.
enum class CursorSurfaceKind : uint8_t { nativeMap, webCanvas, nestedTable, standard };

}  // namespace tavlin
