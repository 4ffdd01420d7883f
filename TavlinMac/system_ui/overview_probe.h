#pragma once

#include <functional>
#include <string>

#include "base/clock.h"
#include "platform/window_system.h"

namespace tavlin {

// Which overview the window server shows, from the layers of its own windows: 0 nothing, 1 the
// application's windows, 2 every window, 3 something on the layer that counts as nothing. A missing
// window system or an empty list reads as 0.
int missionControlOverlayState(WindowSystem* windows);

// Where the ordinary windows stand: "owner@x,y" of every on-screen layer-0 window at least 150 wide
// that belongs to no system owner, sorted and joined with "|". Empty when no list can be read.
std::string desktopLayoutSignature(WindowSystem* windows);

// Whether the overlay state left `expectedState`, or else the signature left `baseline`.
bool desktopLayoutChanged(WindowSystem* windows, int expectedState, const std::string& baseline);

// Evaluates `condition` until it holds or `timeout` seconds have passed on `clock`, pausing
// `intervalMs` between tries. The condition runs at least once; the last value is returned.
bool pollUntil(Clock& clock, double timeout, int intervalMs, const std::function<bool()>& condition);

}  // namespace tavlin
