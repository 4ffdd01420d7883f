#include "TavlinMac/system_ui/space_switcher.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tavlin {

SpaceSwitcher::SpaceSwitcher(SystemUiDependencies dependencies) : deps_(std::move(dependencies)) {}

void SpaceSwitcher::switchSpace(int direction, int steps) {
    const int sign = direction < 0 ? -1 : 1;
    const int count = std::clamp(steps, 1, 4);
    const bool schedule = spaceLock_.withLock([&](SpaceCoalescer& c) {
        c.pendingSteps += sign * count;
        if (c.busy) return false;
        c.busy = true;
        return true;
    });
    if (!schedule) return;
    if (deps_.keys) {
        deps_.keys->onKeyLane([this] { drainSpaceSteps(); });
    } else {
        drainSpaceSteps();
    }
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
    if (deps_.preferences && deps_.preferences->hasSystemShortcuts()) {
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

void SpaceSwitcher::appSwitch(int direction) {
    if (!deps_.keys) return;
    const bool back = direction < 0;
    if (deps_.preferences && deps_.preferences->hasSystemShortcuts()) {
        deps_.keys->keyCombo(back ? "cmd+shift+tab" : "cmd+tab", 1);
    } else {
        deps_.keys->keyCombo(back ? "option+shift+tab" : "option+tab", 1);
    }
}

}  // namespace tavlin
