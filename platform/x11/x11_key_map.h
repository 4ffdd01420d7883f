#pragma once

#include <cstdint>
#include <optional>

namespace tavlin::x11 {

// The modifiers X has for the engine's four flags.
enum class Modifier : uint8_t { shift, control, alt };

// The Linux input code of the key at the place of an engine virtual key code on a PC keyboard, with
// command keys on the Control keys and option keys on the Alt keys; absent for keys a PC lacks.
std::optional<int> linuxKeyCode(uint16_t virtualKey);

// For the modifier keys among the virtual key codes: the X modifier they work as, and the engine flag
// that says whether they are down. Caps Lock is no modifier here: it locks, it is not held.
struct ModifierKey {
    Modifier modifier;
    uint64_t flag;
};
std::optional<ModifierKey> modifierKey(uint16_t virtualKey);

// The Linux input code of the left key of a modifier.
int linuxKeyCode(Modifier modifier);

// The Linux input code of a media or brightness key of a system-defined event's key type.
std::optional<int> linuxMediaKeyCode(int keyType);

}  // namespace tavlin::x11
