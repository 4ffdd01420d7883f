#pragma once

#include "platform/geometry.h"
#include "platform/x11/x11_connection.h"

namespace tavlin {

// Maps a window of a test client over a rectangle of the root window, raised and placed exactly where
// asked with or without a window manager (override-redirect), selecting `eventMask`. The caller holds
// the connection's lock and gives the window focus once its MapNotify arrives.
::Window mapInputWindow(x11::Connection& connection, Rect rootArea, long eventMask);

}  // namespace tavlin
