#include "TavlinMac/system_ui/system_ui_actions.h"

namespace tavlin {

SystemActionOutcome outcomeOf(const ActionResult& result) {
    return {result.ok, result.did, result.error};
}

SystemUiActions::SystemUiActions(SystemUiDependencies dependencies)
    : overviews_(std::make_unique<SystemOverviews>(dependencies)),
      panels_(std::make_shared<SystemPanels>(dependencies)),
      launchers_(std::make_unique<SystemLaunchers>(dependencies, panels_)),
      spaces_(std::make_unique<SpaceSwitcher>(dependencies)) {}

SystemActionOutcome SystemUiActions::missionControl() {
    return outcomeOf(overviews_->missionControl());
}
SystemActionOutcome SystemUiActions::appExpose() {
    return outcomeOf(overviews_->appExpose());
}
SystemActionOutcome SystemUiActions::showDesktop() {
    return outcomeOf(overviews_->showDesktop());
}
SystemActionOutcome SystemUiActions::openApps() {
    return outcomeOf(launchers_->openApps());
}

std::optional<bool> SystemUiActions::toggleStageManager() {
    const StageManagerToggle toggled = launchers_->toggleStageManager();
    if (!toggled.ok) return std::nullopt;
    return toggled.enabled;
}

SystemActionOutcome SystemUiActions::controlCenter() {
    return outcomeOf(panels_->controlCenter());
}
SystemActionOutcome SystemUiActions::notificationCenterShow() {
    return outcomeOf(panels_->notificationCenterShow());
}
SystemActionOutcome SystemUiActions::notificationCenterHide() {
    return outcomeOf(panels_->notificationCenterHide());
}
SystemActionOutcome SystemUiActions::openSiri() {
    return outcomeOf(launchers_->openSiri());
}

SystemActionOutcome SystemUiActions::switchSpace(int direction, int steps) {
    return outcomeOf(spaces_->switchSpace(direction, steps));
}

SystemActionOutcome SystemUiActions::appSwitch(int direction) {
    return outcomeOf(spaces_->appSwitch(direction));
}

std::optional<int> SystemUiActions::missionControlOverlayState() {
    return overviews_->missionControlOverlayState();
}

}  // namespace tavlin
