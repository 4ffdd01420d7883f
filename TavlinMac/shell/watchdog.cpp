#include "TavlinMac/shell/watchdog.h"

#include <unistd.h>

#include <memory>
#include <semaphore>
#include <thread>

namespace tavlin {

std::string watchdogMissLine(std::string_view name, int n) {
    return std::string(name) + ": main thread unresponsive (" + std::to_string(n) + "/3)\n";
}

std::string watchdogHungLine(std::string_view name) {
    return std::string(name) + ": main thread hung >30s, exiting cleanly\n";
}

namespace {

void writeToStandardError(std::string_view line) {
    // A closed standard error must not stop the watchdog, so the result is ignored.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void runWatchdog(WatchdogConfig config) {
    if (!config.writeLine) config.writeLine = writeToStandardError;
    if (!config.exitNow) config.exitNow = [](int status) { ::_exit(status); };
    int misses = 0;
    for (;;) {
        // One latch per cycle: a block the main thread runs late signals a latch nobody waits on.
        auto latch = std::make_shared<std::binary_semaphore>(0);
        config.postToMain([latch] { latch->release(); });
        if (latch->try_acquire_for(config.answerTimeout)) {
            std::this_thread::sleep_for(config.pauseAfterAnswer);
            misses = 0;
            continue;
        }
        const int n = misses + 1;
        config.writeLine(watchdogMissLine(config.name, n));
        if (misses >= 2) {
            config.writeLine(watchdogHungLine(config.name));
            config.exitNow(3);
            return;
        }
        misses = n;
    }
}

void startWatchdogThread(WatchdogConfig config) {
    std::thread([config = std::move(config)]() mutable { runWatchdog(std::move(config)); }).detach();
}

}  // namespace tavlin
