#include "TavlinMac/windows/action_result.h"

#include <cmath>

#include "base/strings.h"

namespace tavlin {

namespace {

bool namesFullscreen(const std::string& code) {
    return code == "fullscreen" || asciiLowercased(code).find("full") != std::string::npos;
}

double positiveOrZero(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

}  // namespace

WindowGrabResult WindowGrabResult::failure(const std::string& code, double screenWidth, double screenHeight) {
    WindowGrabResult result;
    result.errorCode = code;
    result.isFullscreen = namesFullscreen(code);
    result.isFixed = code == "fixed";
    result.isStaged = code == "staged";
    result.screenWidth = screenWidth;
    result.screenHeight = screenHeight;
    return result;
}

WindowGrabResult WindowGrabResult::withScreenSize(double width, double height) const {
    WindowGrabResult copy = *this;
    copy.screenWidth = positiveOrZero(width);
    copy.screenHeight = positiveOrZero(height);
    return copy;
}

bool WindowGrabResult::indicatesFullscreen() const {
    return isFullscreen || (errorCode && namesFullscreen(*errorCode));
}

}  // namespace tavlin
