#pragma once

#include <functional>

namespace tavlin::x11 {

// Makes Xlib safe to use from several threads. It must come before any other Xlib call of the
// process, the toolkit's opening of its display included, so the program calls it first thing in
// main. False when Xlib cannot be made thread-safe: the X11 backends then stay unavailable. Every call
// after the first returns the first answer.
bool prepareThreads();

// What a connection opened from now on does when its X server goes away (the server ended or the
// socket broke), on the thread whose request found out. Without one, Xlib's own rule ends the process
// with status 1. The handler asks for an orderly stop and returns; the thread that found out then
// waits for good, since the connection (and the lock its backend holds around it) is of no use any
// more. An empty handler puts Xlib's rule back for later connections.
void setDisplayGoneHandler(std::function<void()> handler);

}  // namespace tavlin::x11
