#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/displays.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

namespace tavlin {

// A running application as the rail walks them.
struct RailApplication {
    RunningApplication app;
    bool regular = true;  // an ordinary application with windows of its own
    bool terminated = false;

    bool operator==(const RailApplication&) const = default;
};

// The process's own id.
int32_t currentProcessID();

// The platform services the window features read. Missing services read as empty.
struct WindowServices {
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Displays> displays;
    // The running applications in the workspace's order.
    std::function<std::vector<RailApplication>()> runningApplications;
    int32_t ownPID = currentProcessID();
};

// The services over the desktop's own backends: the running applications are the workspace's.
WindowServices makeWindowServices(std::shared_ptr<WindowSystem> windows, std::shared_ptr<Accessibility> accessibility,
                                  std::shared_ptr<Workspace> workspace, std::shared_ptr<Displays> displays);

}  // namespace tavlin
