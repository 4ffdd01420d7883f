// Relaunching: the options the new instance gets, the start signal the old one waits for, and the
// new instance's bounded wait for the state directory's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "TavlinMac/shell/relaunch.h"
#include "TavlinMac/shell/single_instance.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr auto guard = std::chrono::seconds(60);  // only keeps a lost answer from hanging the test

// Relaunches with a shell script standing in for the program; returns the reported outcome.
std::optional<ServiceActionResult> relaunchScript(const std::string& script, double readyTimeout = 60) {
    ProcessRelauncher relauncher("/bin/sh", {"TavlinMac", "-c", script}, readyTimeout);
    std::promise<std::optional<ServiceActionResult>> outcome;
    relauncher.relaunch([&](std::optional<ServiceActionResult> failure) { outcome.set_value(failure); });
    auto future = outcome.get_future();
    if (future.wait_for(guard) != std::future_status::ready)
        return RelaunchFailure::make("no answer", "no answer");
    return future.get();
}

TEST(RelaunchHandover, OptionsAreReadOnlyWhenBothMakeSense) {
    using Args = std::vector<std::string>;
    struct Case {
        Args arguments;
        std::optional<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {{"p", "--relaunch-after", "4242", "--relaunch-ready-fd", "3"}, std::pair{4242, 3}},
        {{"p", "-cvStateDir", "/s", "--relaunch-ready-fd", "7", "--relaunch-after", "99"}, std::pair{99, 7}},
        {{"p", "--relaunch-after", "4242"}, std::nullopt},
        {{"p", "--relaunch-after", "4242", "--relaunch-ready-fd", "2"}, std::nullopt},
        {{"p", "--relaunch-after", "1", "--relaunch-ready-fd", "3"}, std::nullopt},
        {{"p", "--relaunch-after", "12x", "--relaunch-ready-fd", "3"}, std::nullopt},
        {{"p", "--relaunch-after", "99999999999", "--relaunch-ready-fd", "3"}, std::nullopt},
    };
    for (const auto& test : cases) {
        const auto handover = RelaunchHandover::fromArguments(test.arguments);
        ASSERT_EQ(handover.has_value(), test.expected.has_value()) << test.arguments.size();
        if (!handover) continue;
        EXPECT_EQ(handover->predecessor, test.expected->first);
        EXPECT_EQ(handover->readyDescriptor, test.expected->second);
    }
    EXPECT_EQ(RelaunchHandover::withoutHandover({"p", "--relaunch-after", "5", "-cvTestPorts", "4000",
                                                 "--relaunch-ready-fd", "3", "--background"}),
              (Args{"p", "-cvTestPorts", "4000", "--background"}));
}

TEST(RelaunchHandover, TheReadySignalGoesOnlyToASocket) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    RelaunchHandover{4242, fds[1]}.signalReady();
    char word = 0;
    EXPECT_EQ(::recv(fds[0], &word, 1, 0), 1);
    EXPECT_EQ(::recv(fds[0], &word, 1, 0), 0);  // and the descriptor was closed
    ::close(fds[0]);

    // A descriptor that is a file is left alone.
    TempDir dir;
    const auto path = dir.path() / "file";
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    RelaunchHandover{4242, file}.signalReady();
    EXPECT_EQ(::write(file, "x", 1), 1);
    ::close(file);
    EXPECT_EQ(readTextFile(path), "x");
}

TEST(ProcessRelauncher, TheNewInstanceGetsTheOptionsAndNothingElseOfOurs) {
    TempDir dir;
    const auto out = dir.path() / "out";
    // A descriptor of ours that would be inherited if nothing closed it.
    const int leaky = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(leaky, 4);
    const std::string script = "printf '%s %s %s %s' \"$0\" \"$1\" \"$2\" \"$3\" > '" + out.string() +
                               "'; [ -e /proc/self/fd/" + std::to_string(leaky) +
                               " ] && printf ' leaked' >> '" + out.string() + "'; printf R >&3";
    EXPECT_EQ(relaunchScript(script), std::nullopt);
    ::close(leaky);
    EXPECT_EQ(readTextFile(out), "--relaunch-after " + std::to_string(::getpid()) + " --relaunch-ready-fd 3");
}

// Each failure carries its word for the desktop's text, the system's own reason where there is one
// (and nothing of the program's English in it), and its English line for the log.
TEST(ProcessRelauncher, AStartThatNeverSignalsIsAnError) {
    using F = RelaunchFailure;
    struct Case {
        const char* script;
        double timeout;
        const char* word;
        const char* logged;
    };
    const Case cases[] = {
        {"exit 0", 60, F::endedEarlyWord, "the new instance ended before it started"},
        {"printf X >&3", 60, F::endedEarlyWord, "the new instance ended before it started"},
        {"exec sleep 60", 0.2, F::timedOutWord, "the new instance did not start in time"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(relaunchScript(test.script, test.timeout), F::make(test.word, test.logged)) << test.script;
    }

    std::optional<ServiceActionResult> failure;
    ProcessRelauncher missing("/nonexistent/TavlinMac", {"TavlinMac"});
    missing.relaunch([&](std::optional<ServiceActionResult> f) { failure = f; });
    EXPECT_EQ(failure,
              F::make(F::notStartedWord, "cannot start /nonexistent/TavlinMac: No such file or directory",
                      std::string("No such file or directory")));

    failure.reset();
    ProcessRelauncher unknown("", {"TavlinMac"});
    unknown.relaunch([&](std::optional<ServiceActionResult> f) { failure = f; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, F::programUnknownWord);
    EXPECT_FALSE(failure->detail);
}

TEST(ProcessRelauncher, ASecondRequestWhileOneWaitsIsRefused) {
    TempDir dir;
    const auto pidFile = dir.path() / "pid";
    {
        ProcessRelauncher relauncher(
            "/bin/sh", {"TavlinMac", "-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 60"}, 60);
        relauncher.relaunch(
            [](std::optional<ServiceActionResult>) { ADD_FAILURE() << "a cancelled wait reported"; });
        std::optional<ServiceActionResult> second;
        relauncher.relaunch([&](std::optional<ServiceActionResult> f) { second = f; });
        EXPECT_EQ(second,
                  RelaunchFailure::make(RelaunchFailure::busyWord, "a relaunch is already under way"));
        // Going away ends the wait at once, without a report.
    }
    ASSERT_TRUE(waitUntil([&] { return !readTextFile(pidFile).empty(); }));
    const int pid = std::stoi(readTextFile(pidFile));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(SingleInstanceAfterRelaunch, WaitsForThePredecessorToLetGo) {
    TempDir dir;
    const auto state = dir.path() / "state";
    std::filesystem::create_directories(state);
    const auto lock = state / SingleInstance::lockFileName;
    // The holder keeps the lock in its own process until it ends.
    ChildProcess holder(
        {"/bin/sh", "-c",
         "exec 9>>'" + lock.string() + "' && flock 9 && echo locked && exec sleep 60 >/dev/null"});
    ASSERT_TRUE(holder.waitForLine("locked", 60));

    // Bounded: with the lock still held the wait ends, and the directory is not taken.
    EXPECT_NE(SingleInstance::acquireAfter(state, holder.pid(), 0.2).outcome,
              SingleInstance::Outcome::primary);

    auto waiting =
        std::async(std::launch::async, [&] { return SingleInstance::acquireAfter(state, holder.pid(), 60); });
    holder.signal(SIGTERM);
    ASSERT_EQ(waiting.wait_for(guard), std::future_status::ready);
    const auto result = waiting.get();
    EXPECT_EQ(result.outcome, SingleInstance::Outcome::primary) << result.detail;
    EXPECT_EQ(readTextFile(lock), std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace tavlin
