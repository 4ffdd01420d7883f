#pragma once

#include "platform/event_poster.h"

namespace tavlin {

// Key types of the special keys that system-defined events carry.
namespace MediaKey {
inline constexpr int soundUp = 0;
inline constexpr int soundDown = 1;
inline constexpr int brightnessUp = 2;
inline constexpr int brightnessDown = 3;
inline constexpr int mute = 7;
}  // namespace MediaKey

// The system-defined event of a special key going down or up, at the device level.
SystemDefinedEvent mediaKeyEvent(int keyType, bool down);

// Posts that many presses (down, then up) of a special key.
void postMediaKeyPresses(EventPoster& poster, int keyType, int presses);

}  // namespace tavlin
