#include "TavlinMac/shell/launch_decision.h"

#include <algorithm>

namespace tavlin {

LaunchWindowDecision decideLaunchWindow(const LaunchOptions& options, const LaunchFacts& facts) {
    if (options.snapshotDir) return LaunchWindowDecision::snapshotPages;
    if (options.openOffscreen) return LaunchWindowDecision::offscreenWindow;
    if (options.hasTestOverrides()) return LaunchWindowDecision::nothing;
    if (facts.loginItemLaunch || facts.backgroundArgument) {
        // Stay out of the way only when nothing needs the user's attention.
        if (facts.accessibilityTrusted && facts.hasPairedDevices && facts.statusItemAvailable)
            return LaunchWindowDecision::menuBarOnly;
    }
    return LaunchWindowDecision::openMainWindow;
}

bool hasArgument(const std::vector<std::string>& arguments, const std::string& name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

}  // namespace tavlin
