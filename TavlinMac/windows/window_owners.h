#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/windows/window_services.h"

namespace tavlin {

struct WindowOwner {
    int32_t pid = 0;
    std::string name;  // "?" when the window server does not say

    bool operator==(const WindowOwner&) const = default;
};

// The owners of on-screen ordinary windows, front to back, each process once. Any thread.
std::vector<WindowOwner> onScreenWindowOwners(WindowSystem* windows);

struct FrontmostWindowOwner {
    int32_t pid = 0;
    // The rule that chose it: "self/", "ax/" or "z/" followed by the owner name.
    std::string reason;

    bool operator==(const FrontmostWindowOwner&) const = default;
};

// The process owning the frontmost real window; none when it cannot be told. Blocks for
// accessibility answers; any thread.
std::optional<FrontmostWindowOwner> frontmostWindowOwner(const WindowServices& services);

}  // namespace tavlin
