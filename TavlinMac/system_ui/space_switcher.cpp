#include "TavlinMac/system_ui/space_switcher.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "TavlinMac/api/command_services.h"

namespace tavlin {

namespace {

ActionResult refused(std::string_view error) {
    return {false, std::nullopt, std::nullopt, std::string(error), std::nullopt};
}

ActionResult queued() {
    return {true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

SpaceSwitcher::SpaceSwitcher(SystemUiDependencies dependencies) : deps_(std::move(dependencies)) {}

bool SpaceSwitcher::usesSystemShortcuts() const {
    return deps_.preferences && deps_.preferences->hasSystemShortcuts();
}

ActionResult SpaceSwitcher::switchSpace(int direction, int steps) {
    const int delta = (direction < 0 ? -1 : 1) * std::clamp(steps, 1, 4);
    // The window manager's desktops, read before the lock: the desktop asked for must exist.
    std::optional<int> count;
    std::optional<int> current;
    if (usesSystemShortcuts()) {
        if (!deps_.keys) return refused(unavailableActionError);
    } else {
        WindowSystem* windows = deps_.windowSystem.get();
        if (!windows || !windows->available()) return refused(unavailableActionError);
        count = windows->desktopCount();
        if (!count || *count < 1) return refused(noDesktopsError);
        current = windows->currentDesktop();
        if (!current) return refused(noDesktopsError);
    }
    // Counted from the desktop the steps not yet sent lead to.
    const std::optional<bool> schedule = spaceLock_.withLock([&](SpaceCoalescer& c) -> std::optional<bool> {
        if (count) {
            const int target = *current + c.pendingSteps + delta;
            if (target < 0 || target >= *count) return std::nullopt;
        }
        c.pendingSteps += delta;
        if (c.busy) return false;
        c.busy = true;
        return true;
    });
    if (!schedule) return refused(noDesktopThereError);
    if (!*schedule) return queued();
    if (!deps_.keys) {
        drainSpaceSteps();
        return queued();
    }
    if (deps_.keys->onKeyLane([this] { drainSpaceSteps(); })) return queued();
    // No engine to send them: the steps go, and the next request finds the switcher idle.
    spaceLock_.withLock([](SpaceCoalescer& c) { c = SpaceCoalescer{}; });
    return refused(unavailableActionError);
}

void SpaceSwitcher::drainSpaceSteps() {
    // The window manager may not have moved yet when the next batch goes: later batches count from
    // the desktop asked for last.
    std::optional<int> position;
    for (;;) {
        const int batch = spaceLock_.withLock([](SpaceCoalescer& c) {
            if (c.pendingSteps == 0) {
                c.busy = false;
                return 0;
            }
            const int b = std::clamp(c.pendingSteps, -4, 4);
            c.pendingSteps -= b;
            return b;
        });
        if (batch == 0) return;
        sendBatch(batch, position);
    }
}

void SpaceSwitcher::sendBatch(int steps, std::optional<int>& position) {
    if (usesSystemShortcuts()) {
        if (deps_.keys) deps_.keys->postKeyCombo(steps < 0 ? "ctrl+left" : "ctrl+right", std::abs(steps));
        return;
    }
    // Desktops of the window manager: the one that many steps away, held at the first and the last.
    WindowSystem* windows = deps_.windowSystem.get();
    if (!windows) return;
    const std::optional<int> count = windows->desktopCount();
    if (!position) position = windows->currentDesktop();
    if (!count || !position || *count < 1) return;
    const int target = std::clamp(*position + steps, 0, *count - 1);
    if (target != *position && windows->switchToDesktop(target)) position = target;
}

ActionResult SpaceSwitcher::appSwitch(int direction) {
    if (!deps_.keys) return refused(unavailableActionError);
    const bool back = direction < 0;
    const char* spec = usesSystemShortcuts() ? (back ? "cmd+shift+tab" : "cmd+tab")
                                             : (back ? "option+shift+tab" : "option+tab");
    if (!deps_.keys->keyCombo(spec, 1)) return refused(unavailableActionError);
    return queued();
}

}  // namespace tavlin
