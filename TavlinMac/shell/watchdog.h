#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tavlin {

// Ends the process when the main thread stops answering: each cycle queues a block on the main
// thread and waits for it; three missed cycles in a row write the hung line and exit with status 3,
// skipping every clean-up step (a hung main thread could not run them anyway).
struct WatchdogConfig {
    // Name used in the lines (the track's English display name).
    std::string name;
    std::chrono::milliseconds answerTimeout{10'000};
    std::chrono::milliseconds pauseAfterAnswer{5'000};
    // Queues a block on the main thread; the block must run there.
    std::function<void(std::function<void()>)> postToMain;
    // Writes one line to standard error (by default write(2) on fd 2, its result ignored).
    std::function<void(std::string_view)> writeLine;
    // Ends the process at once (by default _exit).
    std::function<void(int)> exitNow;
};

// The line of the n-th consecutive miss, and the line before the exit.
std::string watchdogMissLine(std::string_view name, int n);
std::string watchdogHungLine(std::string_view name);

// Runs the watchdog loop on the calling thread; returns only if exitNow returns.
void runWatchdog(WatchdogConfig config);
// Starts the loop on a detached thread of its own that lives as long as the process.
void startWatchdogThread(WatchdogConfig config);

}  // namespace tavlin
