#pragma once

namespace tavlin::x11 {

// Makes Xlib safe to use from several threads. It must come before any other Xlib call of the
// process, the toolkit's opening of its display included, so the program calls it first thing in
// main. False when Xlib cannot be made thread-safe: the X11 backends then stay unavailable. Every call
// after the first returns the first answer.
bool prepareThreads();

}  // namespace tavlin::x11
