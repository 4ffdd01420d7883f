#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/system_ui/system_ui_dependencies.h"
#include "TavlinMac/windows/action_result.h"
#include "base/guarded.h"

namespace tavlin {

// The window overviews and the desktop: each action is a toggle that acts, then watches the window
// list until the change shows or a short deadline passes. Only one of them runs at a time; the
// others are refused with "busy". Any thread; each call returns when the action has ended.
class SystemOverviews {
  public:
    explicit SystemOverviews(SystemUiDependencies dependencies);

    ActionResult missionControl();
    ActionResult appExpose();
    ActionResult showDesktop();
    int missionControlOverlayState();

  private:
    bool tryBeginSystemAction();
    void endSystemAction();
    bool openMissionControlApp(const std::optional<std::string>& argument);
    bool systemShortcuts() const;
    void postSync(const std::string& spec);
    bool pollState(double timeout, int expected);
    // Closes the overview shown in state `shown` (1 or 2).
    ActionResult closeOverview(int shown);
    ActionResult performMissionControl();
    ActionResult performAppExpose();
    ActionResult performShowDesktop();

    SystemUiDependencies deps_;
    Guarded<bool> actionBusyLock_{false};
};

}  // namespace tavlin
