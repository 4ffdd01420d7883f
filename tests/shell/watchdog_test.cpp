// The watchdog in a child process with short intervals, since its verdict ends the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "TavlinMac/shell/watchdog.h"

namespace tavlin {
namespace {

// A main thread for the child: a queue it drains only when told to.
struct ChildMainThread {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    int lines = 0;

    void post(std::function<void()> block) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(block));
        changed.notify_all();
    }
};

struct ChildResult {
    int status = -1;
    std::string output;
};

// Runs `body` in a child whose standard error is captured; waits for it with a generous guard.
ChildResult runInChild(const std::function<void()>& body) {
    int pipeFDs[2];
    EXPECT_EQ(::pipe(pipeFDs), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFDs[0]);
        ::dup2(pipeFDs[1], STDERR_FILENO);
        body();
        ::_exit(99);  // the watchdog should have ended the child
    }
    ::close(pipeFDs[1]);
    ChildResult result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    ::close(pipeFDs[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A watchdog on the child's main thread with short intervals.
WatchdogConfig shortConfig(ChildMainThread& main, std::chrono::milliseconds answerTimeout) {
    WatchdogConfig config;
    config.name = "Tavlin";
    config.answerTimeout = answerTimeout;
    config.pauseAfterAnswer = std::chrono::milliseconds(10);
    config.postToMain = [&main](std::function<void()> block) { main.post(std::move(block)); };
    return config;
}

std::string lines(std::initializer_list<std::string> parts) {
    std::string all;
    for (const auto& part : parts) all += part;
    return all;
}

TEST(Watchdog, ABlockedMainThreadGivesThreeMissesThenExitsWithThree) {
    const auto result = runInChild([] {
        ChildMainThread main;
        startWatchdogThread(shortConfig(main, std::chrono::milliseconds(50)));
        // The main thread never looks at its queue again.
        for (;;) ::pause();
    });
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, lines({watchdogMissLine("Tavlin", 1), watchdogMissLine("Tavlin", 2),
                                    watchdogMissLine("Tavlin", 3), watchdogHungLine("Tavlin")}));
    EXPECT_EQ(watchdogMissLine("Tavlin", 2), "Tavlin: main thread unresponsive (2/3)\n");
    EXPECT_EQ(watchdogHungLine("Tavlin"), "Tavlin: main thread hung >30s, exiting cleanly\n");
}

TEST(Watchdog, AMainThreadThatRecoversResetsTheCount) {
    const auto result = runInChild([] {
        ChildMainThread main;
        // Long enough that the woken main thread answers the third ping in time even under load.
        auto config = shortConfig(main, std::chrono::milliseconds(1500));
        config.writeLine = [&main](std::string_view line) {
            [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
            std::lock_guard lock(main.mutex);
            ++main.lines;
            main.changed.notify_all();
        };
        startWatchdogThread(config);
        // Blocked through two misses, then the main thread runs the three pings queued so far
        // (the third one in time) and blocks for good.
        std::unique_lock lock(main.mutex);
        main.changed.wait(lock, [&] { return main.lines >= 2; });
        int ran = 0;
        while (ran < 3) {
            main.changed.wait(lock, [&] { return !main.queue.empty(); });
            auto block = std::move(main.queue.front());
            main.queue.pop_front();
            lock.unlock();
            block();
            ++ran;
            lock.lock();
        }
        lock.unlock();
        for (;;) ::pause();
    });
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, lines({watchdogMissLine("Tavlin", 1), watchdogMissLine("Tavlin", 2),
                                    watchdogMissLine("Tavlin", 1), watchdogMissLine("Tavlin", 2),
                                    watchdogMissLine("Tavlin", 3), watchdogHungLine("Tavlin")}));
}

}  // namespace
}  // namespace tavlin
