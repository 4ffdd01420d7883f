#include "TavlinMac/system_ui/system_overviews.h"

#include <utility>

#include "TavlinMac/system_ui/overview_probe.h"

namespace tavlin {

namespace {

constexpr int overviewPollMs = 25;
constexpr int f11PollMs = 30;

ActionResult busyResult() {
    ActionResult r;
    r.error = "busy";
    return r;
}

}  // namespace

SystemOverviews::SystemOverviews(SystemUiDependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.clock) deps_.clock = Clock::system();
}

int SystemOverviews::missionControlOverlayState() {
    return tavlin::missionControlOverlayState(deps_.windowSystem.get());
}

bool SystemOverviews::tryBeginSystemAction() {
    return actionBusyLock_.withLock([](bool& busy) {
        if (busy) return false;
        busy = true;
        return true;
    });
}

void SystemOverviews::endSystemAction() {
    actionBusyLock_.withLock([](bool& busy) { busy = false; });
}

bool SystemOverviews::openMissionControlApp(const std::optional<std::string>& argument) {
    return deps_.openOverviewApp && deps_.openOverviewApp(argument);
}

bool SystemOverviews::systemShortcuts() const {
    return deps_.preferences && deps_.preferences->hasSystemShortcuts();
}

void SystemOverviews::postSync(const std::string& spec) {
    if (deps_.keys) deps_.keys->keyComboSync(spec, 1);
}

bool SystemOverviews::pollState(double timeout, int expected) {
    return pollUntil(*deps_.clock, timeout, overviewPollMs,
                     [&] { return missionControlOverlayState() == expected; });
}

ActionResult SystemOverviews::missionControl() {
    if (!tryBeginSystemAction()) return busyResult();
    ActionResult r = performMissionControl();
    endSystemAction();
    return r;
}

ActionResult SystemOverviews::appExpose() {
    if (!tryBeginSystemAction()) return busyResult();
    ActionResult r = performAppExpose();
    endSystemAction();
    return r;
}

ActionResult SystemOverviews::showDesktop() {
    if (!tryBeginSystemAction()) return busyResult();
    ActionResult r = performShowDesktop();
    endSystemAction();
    return r;
}

ActionResult SystemOverviews::closeOverview(int shown) {
    postSync("esc");
    if (!pollState(0.65, 0)) {
        if (openMissionControlApp(shown == 1 ? std::optional<std::string>("2") : std::nullopt)) {
            pollState(0.6, 0);
        }
    }
    return {true, "close", "esc", std::nullopt, missionControlOverlayState()};
}

ActionResult SystemOverviews::performMissionControl() {
    const int shown = missionControlOverlayState();
    if (shown == 1 || shown == 2) return closeOverview(shown);
    if (openMissionControlApp(std::nullopt) && pollState(0.55, 2)) {
        return {true, "open", "mission-control", std::nullopt, 2};
    }
    // Where the system has no such shortcut the key means something else to the front application.
    if (!systemShortcuts()) {
        return {false, "open", std::nullopt, "调度中心未弹出", missionControlOverlayState()};
    }
    postSync("ctrl+up");
    const bool polled = pollState(0.65, 2);
    const int now = missionControlOverlayState();
    const bool ok = now == 2 || polled;
    return {ok, "open", "ctrl+up", ok ? std::nullopt : std::optional<std::string>("调度中心未弹出"), now};
}

ActionResult SystemOverviews::performAppExpose() {
    const int shown = missionControlOverlayState();
    if (shown == 1 || shown == 2) return closeOverview(shown);
    if (openMissionControlApp(std::string("2")) && pollState(0.55, 1)) {
        return {true, "open", "mission-control-expose", std::nullopt, 1};
    }
    // Without the shortcut there is nothing to send: not a "sent" that never was.
    if (!systemShortcuts()) {
        return {false, "open", std::nullopt, "unsupported", missionControlOverlayState()};
    }
    postSync("ctrl+down");
    const bool polled = pollState(0.65, 1);
    return {true, polled ? "open" : "sent", "ctrl+down", std::nullopt, missionControlOverlayState()};
}

ActionResult SystemOverviews::performShowDesktop() {
    WindowSystem* windows = deps_.windowSystem.get();
    const int shown = missionControlOverlayState();
    if (shown == 1 || shown == 2) {
        if (deps_.keys) deps_.keys->keyCombo("esc", 1);
        return {true, "esc", std::nullopt, std::nullopt, std::nullopt};
    }
    const int baseState = shown;
    const std::string baseSignature = desktopLayoutSignature(windows);
    auto changed = [&] { return desktopLayoutChanged(windows, baseState, baseSignature); };

    if (openMissionControlApp(std::string("1")) && pollUntil(*deps_.clock, 0.45, overviewPollMs, changed)) {
        return {true, "desktop", "mission-control-desktop", std::nullopt, missionControlOverlayState()};
    }
    // The window manager's own toggle: asked for the opposite of what it says now, and confirmed by
    // the windows moving or by the property following.
    if (windows) {
        const std::optional<bool> before = windows->showingDesktop();
        if (before && windows->setShowingDesktop(!*before)) {
            const bool wanted = !*before;
            const bool seen = pollUntil(*deps_.clock, 0.45, overviewPollMs,
                                        [&] { return changed() || windows->showingDesktop() == wanted; });
            if (seen) return {true, "desktop", "showing-desktop", std::nullopt, missionControlOverlayState()};
        }
    }
    if (systemShortcuts()) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            postSync("f11");
            if (pollUntil(*deps_.clock, 0.35, f11PollMs, changed)) {
                return {true, "f11", "f11", std::nullopt, missionControlOverlayState()};
            }
        }
    }
    return {false, "desktop", std::nullopt, "显示桌面无响应", std::nullopt};
}

}  // namespace tavlin
