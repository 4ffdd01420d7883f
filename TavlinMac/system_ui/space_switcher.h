#pragma once

#include <optional>
#include <string_view>

#include "TavlinMac/system_ui/system_ui_dependencies.h"
#include "TavlinMac/windows/action_result.h"
#include "base/guarded.h"

namespace tavlin {

// Why a space step was refused: the window manager keeps no desktops, or the one asked for lies
// beyond the first or the last.
inline constexpr std::string_view noDesktopsError = "no-desktops";
inline constexpr std::string_view noDesktopThereError = "no-desktop-there";

// Space steps not yet sent. Whenever `pendingSteps` is not 0, `busy` is true: a worker will send them.
struct SpaceCoalescer {
    bool busy = false;
    int pendingSteps = 0;  // negative: to the left
};

// Moves between desktops and between applications. Requests return at once; space steps add up and
// one worker on the key lane sends them in batches of at most four, so opposite requests cancel
// before anything moves. A request is refused, and nothing is queued, when it cannot be carried out:
// no keys or window manager to do it ("unavailable"), no desktops, or no desktop that far away.
class SpaceSwitcher {
  public:
    explicit SpaceSwitcher(SystemUiDependencies dependencies);

    // Negative direction: left; `steps` is clamped to 1...4.
    ActionResult switchSpace(int direction, int steps);
    // Negative direction: the previous application.
    ActionResult appSwitch(int direction);
    // The worker; runs on the key lane until no step is pending.
    void drainSpaceSteps();

    SpaceCoalescer coalescer() const { return spaceLock_.snapshot(); }

  private:
    bool usesSystemShortcuts() const;
    void sendBatch(int steps, std::optional<int>& position);

    SystemUiDependencies deps_;
    Guarded<SpaceCoalescer> spaceLock_;
};

}  // namespace tavlin
