#pragma once

// Internal to the X11 backends: include only from their sources (Xlib defines Bool, Status, None...).

#include <X11/X.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace tavlin::x11::ax {

// Element ids of the window level: window id in the low 29 bits (X ids never use more), the pid in the
// next 29, then the button kind (3 bits) and the element kind (3 bits). The same window always gets
// the same id, so an id the phone kept still names its window.
inline constexpr unsigned windowBits = 29;
inline constexpr unsigned pidBits = 29;
inline constexpr uint64_t windowMask = (uint64_t(1) << windowBits) - 1;
inline constexpr uint64_t pidMask = (uint64_t(1) << pidBits) - 1;

enum class Kind : uint64_t { application = 1, window = 2, button = 3 };
enum class Button : uint64_t { none = 0, close = 1, minimize = 2, zoom = 3, fullScreen = 4 };

struct Decoded {
    Kind kind = Kind::application;
    int32_t pid = 0;
    ::Window window = 0;
    Button button = Button::none;
};

// Whether the numbers fit an id (a window of 0 for an application).
bool encodable(int32_t pid, unsigned long window);
uint64_t encode(Kind kind, int32_t pid, ::Window window, Button button = Button::none);
// Absent for any id that encode does not make: ids come back from the phone.
std::optional<Decoded> decode(AccessibilityElement element);

inline AccessibilityElement windowElement(int32_t pid, ::Window window) {
    return {encode(Kind::window, pid, window)};
}

// A button's subrole, which is also the window attribute that names it; empty for none.
const char* buttonName(Button button);
std::optional<Button> buttonNamed(const std::string& name);

}  // namespace tavlin::x11::ax
