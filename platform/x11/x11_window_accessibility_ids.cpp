#include "platform/x11/x11_window_accessibility_ids.h"

namespace tavlin::x11::ax {

namespace {

constexpr unsigned buttonShift = windowBits + pidBits;
constexpr unsigned kindShift = buttonShift + 3;

}  // namespace

bool encodable(int32_t pid, unsigned long window) {
    return pid > 0 && uint64_t(pid) <= pidMask && window <= windowMask;
}

uint64_t encode(Kind kind, int32_t pid, ::Window window, Button button) {
    return uint64_t(kind) << kindShift | uint64_t(button) << buttonShift |
           (uint64_t(pid) & pidMask) << windowBits | (uint64_t(window) & windowMask);
}

std::optional<Decoded> decode(AccessibilityElement element) {
    Decoded d;
    const uint64_t kind = element.id >> kindShift;
    const uint64_t button = (element.id >> buttonShift) & 7;
    d.pid = int32_t((element.id >> windowBits) & pidMask);
    d.window = ::Window(element.id & windowMask);
    if (d.pid <= 0 || button > uint64_t(Button::fullScreen)) return std::nullopt;
    d.button = Button(button);
    switch (kind) {
        case uint64_t(Kind::application):
            if (d.window != 0 || d.button != Button::none) return std::nullopt;
            d.kind = Kind::application;
            return d;
        case uint64_t(Kind::window):
            if (d.window == 0 || d.button != Button::none) return std::nullopt;
            d.kind = Kind::window;
            return d;
        case uint64_t(Kind::button):
            if (d.window == 0 || d.button == Button::none) return std::nullopt;
            d.kind = Kind::button;
            return d;
        default:
            return std::nullopt;
    }
}

const char* buttonName(Button button) {
    switch (button) {
        case Button::close:
            return "AXCloseButton";
        case Button::minimize:
            return "AXMinimizeButton";
        case Button::zoom:
            return "AXZoomButton";
        case Button::fullScreen:
            return "AXFullScreenButton";
        case Button::none:
            break;
    }
    return "";
}

std::optional<Button> buttonNamed(const std::string& name) {
    for (Button b : {Button::close, Button::minimize, Button::zoom, Button::fullScreen})
        if (name == buttonName(b)) return b;
    return std::nullopt;
}

}  // namespace tavlin::x11::ax
