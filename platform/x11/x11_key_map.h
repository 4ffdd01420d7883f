#pragma once

#include <cstdint>
#include <optional>

namespace tavlin::x11 {

// The modifiers X has for the engine's four flags.
enum class Modifier : uint8_t { shift, control, alt };

// The Linux input code of the key at the place of an engine virtual key code on a PC keyboard, with
// command keys on the Control keys and option keys on the Alt keys; absent for keys a PC lacks.
std::optional<int> linuxKeyCode(uint16_t virtualKey);

// The X key code (evdev numbering) of the key at a virtual key code's place.
std::optional<unsigned> placedXKeyCode(uint16_t virtualKey);

// Whether an X key code (evdev numbering) is the key at some virtual key code's place.
bool isPlacedXKeyCode(unsigned xKeyCode);

// For the modifier keys among the virtual key codes: the X modifier they work as, and the engine flag
// that says whether they are down. Caps Lock is no modifier here: it locks, it is not held.
struct ModifierKey {
    Modifier modifier;
    uint64_t flag;
};
std::optional<ModifierKey> modifierKey(uint16_t virtualKey);

// The Linux input code of the left key of a modifier.
int linuxKeyCode(Modifier modifier);

// The XF86 keysym of a media or brightness key of a system-defined event's key type.
std::optional<unsigned long> mediaKeysym(int keyType);

}  // namespace tavlin::x11
