#pragma once

#include <optional>

#include "TavlinMac/system_ui/system_ui_dependencies.h"
#include "base/guarded.h"

namespace tavlin {

// Space steps not yet sent. Whenever `pendingSteps` is not 0, `busy` is true: a worker will send them.
struct SpaceCoalescer {
    bool busy = false;
    int pendingSteps = 0;  // negative: to the left
};

// Moves between desktops and between applications. Requests return at once; space steps add up and
// one worker on the key lane sends them in batches of at most four, so opposite requests cancel
// before anything moves.
class SpaceSwitcher {
  public:
    explicit SpaceSwitcher(SystemUiDependencies dependencies);

    // Negative direction: left; `steps` is clamped to 1...4.
    void switchSpace(int direction, int steps);
    // Negative direction: the previous application.
    void appSwitch(int direction);
    // The worker; runs on the key lane until no step is pending.
    void drainSpaceSteps();

    SpaceCoalescer coalescer() const { return spaceLock_.snapshot(); }

  private:
    void sendBatch(int steps, std::optional<int>& position);

    SystemUiDependencies deps_;
    Guarded<SpaceCoalescer> spaceLock_;
};

}  // namespace tavlin
