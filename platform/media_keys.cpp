#include "platform/media_keys.h"

namespace tavlin {

SystemDefinedEvent mediaKeyEvent(int keyType, bool down) {
    // Subtype 8 carries a special key: its type in the high 16 bits of data1, its state (0xA down,
    // 0xB up) in the next 8, repeated in the flags.
    const uint64_t state = down ? 0xA00 : 0xB00;
    SystemDefinedEvent event;
    event.subtype = 8;
    event.modifierFlags = state;
    event.data1 = (static_cast<int64_t>(keyType) << 16) | static_cast<int64_t>(state);
    event.data2 = -1;
    event.tap = EventTap::hid;
    return event;
}

void postMediaKeyPresses(EventPoster& poster, int keyType, int presses) {
    for (int i = 0; i < presses; ++i) {
        poster.post(mediaKeyEvent(keyType, true));
        poster.post(mediaKeyEvent(keyType, false));
    }
}

}  // namespace tavlin
