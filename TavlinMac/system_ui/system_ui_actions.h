#pragma once

#include <memory>

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/system_ui/space_switcher.h"
#include "TavlinMac/system_ui/system_launchers.h"
#include "TavlinMac/system_ui/system_overviews.h"
#include "TavlinMac/system_ui/system_panels.h"

namespace tavlin {

// What the phone is told about an action: `did` becomes the message.
SystemActionOutcome outcomeOf(const ActionResult& result);

// The system half of the phone's system actions: overviews, the desktop, the launcher, Stage
// Manager, the panels, the voice assistant, spaces and application switching. Window actions stay
// with the stand-in.
class SystemUiActions final : public UnsupportedSystemInterface {
  public:
    explicit SystemUiActions(SystemUiDependencies dependencies);

    SystemActionOutcome missionControl() override;
    SystemActionOutcome appExpose() override;
    SystemActionOutcome showDesktop() override;
    SystemActionOutcome openApps() override;
    std::optional<bool> toggleStageManager() override;
    SystemActionOutcome controlCenter() override;
    SystemActionOutcome notificationCenterShow() override;
    SystemActionOutcome notificationCenterHide() override;
    SystemActionOutcome openSiri() override;
    SystemActionOutcome switchSpace(int direction, int steps) override;
    SystemActionOutcome appSwitch(int direction) override;
    std::optional<int> missionControlOverlayState() override;

    SystemOverviews& overviews() { return *overviews_; }
    SystemPanels& panels() { return *panels_; }
    SystemLaunchers& launchers() { return *launchers_; }
    SpaceSwitcher& spaces() { return *spaces_; }

  private:
    std::unique_ptr<SystemOverviews> overviews_;
    std::shared_ptr<SystemPanels> panels_;
    std::unique_ptr<SystemLaunchers> launchers_;
    std::unique_ptr<SpaceSwitcher> spaces_;
};

}  // namespace tavlin
