#pragma once

#include <cstdint>
#include <string>

#include "platform/geometry.h"

namespace tavlin {

// One window as the window rail sees it.
struct RailWindowItem {
    std::string id;            // "wid:N" for a window-server window, else "pid:…"
    int64_t windowNumber = 0;  // 0 when the window server does not list it
    int32_t pid = 0;
    std::string appName;
    std::string bundleID;
    std::string title;  // cleaned; may be empty
    Rect frame;         // global points
    bool isOnScreen = false;

    bool operator==(const RailWindowItem&) const = default;
};

}  // namespace tavlin
