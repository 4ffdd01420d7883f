#pragma once

#include <csignal>

namespace tavlin {

// SIGTERM and SIGINT, the signals that ask the program to quit.
sigset_t terminationSignals();

// Blocks the termination signals in the calling thread and in every thread it starts afterwards. Run
// it before any thread starts, so that no thread takes the signals; they are then read from a
// signalfd on the main thread's event loop.
void blockTerminationSignals();

}  // namespace tavlin
