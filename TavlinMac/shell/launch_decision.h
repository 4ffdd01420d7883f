#pragma once

#include <string>
#include <vector>

#include "TavlinMac/shell/launch_options.h"

namespace tavlin {

// What the launch shows once the coordinator runs.
enum class LaunchWindowDecision {
    snapshotPages,    // page-snapshot mode
    offscreenWindow,  // the off-screen main-window view
    nothing,          // a test launch: no window at launch
    menuBarOnly,      // a background or login launch that has what it needs
    openMainWindow,
};

struct LaunchFacts {
    bool loginItemLaunch = false;
    bool backgroundArgument = false;  // some argument is exactly "--background"
    bool accessibilityTrusted = false;
    bool hasPairedDevices = false;
    // A tray host runs: without one a launch that would stay hidden opens the window instead, so the
    // program can always be reached.
    bool statusItemAvailable = true;
};

LaunchWindowDecision decideLaunchWindow(const LaunchOptions& options, const LaunchFacts& facts);

// Whether any argument (the program path included) is exactly `name`.
bool hasArgument(const std::vector<std::string>& arguments, const std::string& name);

}  // namespace tavlin
