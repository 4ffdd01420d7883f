// The privileged runner with a stand-in for pkexec that runs its command unprivileged, and the
// pre-login words and texts over it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>

#include "TavlinMac/prelogin/pre_login_service.h"
#include "platform/posix/pkexec_privileged_runner.h"
#include "tests/prelogin/pre_login_install_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using platform::PkexecPrivilegedRunner;
using platform::PrivilegedOutcome;

class PrivilegedRunnerTest : public ::testing::Test {
  protected:
    // A stand-in authorisation tool with the given body; "$@" is the command it was asked to run.
    std::string executor(const std::string& name, const std::string& body) {
        const auto path = (dir.path() / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    PkexecPrivilegedRunner passThrough(
        std::chrono::milliseconds limit = PkexecPrivilegedRunner::defaultLimit) {
        return PkexecPrivilegedRunner(executor("pkexec", "exec \"$@\""), limit);
    }

    TempDir dir;
};

TEST_F(PrivilegedRunnerTest, WrapperAndCommandLineAreExact) {
    EXPECT_EQ(PkexecPrivilegedRunner::wrap("echo hi"),
              "echo \"__CV_PRIV_START__\"\n"
              "IFS= read -r go || exit 1\n"
              "[ \"$go\" = go ] || exit 1\n"
              "umask 022\n"
              "(\n"
              "echo hi\n"
              ")\n"
              "rc=$?\n"
              "if [ \"$rc\" -eq 0 ]; then\n"
              "  echo \"__CV_PRIV_OK__\"\n"
              "else\n"
              "  echo \"__CV_PRIV_ERR__:$rc\"\n"
              "fi\n"
              "case \"$rc\" in 126|127) rc=1 ;; esac\n"
              "exit \"$rc\"");
    const PkexecPrivilegedRunner runner;
    const auto bare = runner.commandLine("true", {});
    EXPECT_EQ(bare, (std::vector<std::string>{"/usr/bin/pkexec", "/bin/sh", "-c",
                                              PkexecPrivilegedRunner::wrap("true")}));
    const auto withArguments = runner.commandLine("true", {"a", "b"});
    ASSERT_EQ(withArguments.size(), 7u);
    EXPECT_EQ(withArguments[4], "--");
    EXPECT_EQ(withArguments[6], "b");
}

TEST_F(PrivilegedRunnerTest, OutcomesOfScripts) {
    struct Case {
        const char* script;
        PrivilegedOutcome outcome;
        std::optional<std::string> scriptStatus;
    };
    const Case cases[] = {
        {"echo working", PrivilegedOutcome::ok, std::nullopt},
        {"exit 3", PrivilegedOutcome::scriptFailed, "3"},
        {"set -eu\nfalse\necho never", PrivilegedOutcome::scriptFailed, "1"},
        {"set -eu\nsh -c 'exit 7'\necho never", PrivilegedOutcome::scriptFailed, "7"},
        // A marker inside a longer line is not the script's success.
        {"echo 'done __CV_PRIV_OK__ done'; exit 4", PrivilegedOutcome::scriptFailed, "4"},
        // The script's own 126 and 127 are script failures, never a dismissed or refused dialog.
        {"exit 126", PrivilegedOutcome::scriptFailed, "126"},
        {"exit 127", PrivilegedOutcome::scriptFailed, "127"},
    };
    auto runner = passThrough();
    for (const auto& c : cases) {
        const auto result = runner.run(c.script, {});
        EXPECT_EQ(result.outcome, c.outcome) << c.script << "\n" << result.output;
        EXPECT_EQ(result.scriptStatus, c.scriptStatus) << c.script;
    }
}

TEST_F(PrivilegedRunnerTest, ArgumentsReachTheScriptUnchanged) {
    auto runner = passThrough();
    const std::vector<std::string> arguments = {"two  blanks", "it's \"quoted\"", "$(touch /tmp/x)",
                                                "`id`; rm -rf /"};
    const auto result =
        runner.run("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\necho \"count=$#\"", arguments);
    ASSERT_EQ(result.outcome, PrivilegedOutcome::ok) << result.output;
    std::string expected;
    for (const auto& argument : arguments) expected += "[" + argument + "]\n";
    expected += "count=4\n__CV_PRIV_OK__\n";
    EXPECT_EQ(result.output, expected);
    // Without arguments the script sees none, not a "--".
    EXPECT_EQ(runner.run("echo \"count=$#\"", {}).output, "count=0\n__CV_PRIV_OK__\n");
}

// pkexec hands the user's umask on; what root writes must not follow it.
TEST_F(PrivilegedRunnerTest, ScriptsStartFromUmask022WhateverTheCallersUmask) {
    auto runner = passThrough();
    for (const mode_t callers : {mode_t(0), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(callers);
        const auto made = dir.path() / ("made-" + std::to_string(callers));
        const mode_t old = ::umask(callers);
        const auto result = runner.run("umask\n: > \"$1\"\nmkdir \"$1.d\"", {made.string()});
        ::umask(old);
        ASSERT_EQ(result.outcome, PrivilegedOutcome::ok) << result.output;
        EXPECT_EQ(result.output, "0022\n__CV_PRIV_OK__\n");
        struct stat file {};
        struct stat folder {};
        ASSERT_EQ(::stat(made.c_str(), &file), 0);
        ASSERT_EQ(::stat((made.string() + ".d").c_str(), &folder), 0);
        EXPECT_EQ(file.st_mode & 07777, 0644u);
        EXPECT_EQ(folder.st_mode & 07777, 0755u);
    }
}

TEST_F(PrivilegedRunnerTest, LongOutputIsCappedAndDrained) {
    auto runner = passThrough();
    const auto result = runner.run("head -c 1048576 /dev/zero | tr '\\0' 'x'; echo", {});
    EXPECT_EQ(result.output.size(), PkexecPrivilegedRunner::outputCap);
    // The marker fell past the cap: not a success the runner could see.
    EXPECT_EQ(result.outcome, PrivilegedOutcome::scriptFailed);
    EXPECT_EQ(result.status, 0);
}

TEST_F(PrivilegedRunnerTest, AHungScriptIsEndedWithItsGroupAtTheLimit) {
    auto runner = passThrough(std::chrono::milliseconds(300));
    const auto marker = (dir.path() / "child-alive").string();
    const auto result = runner.run("sleep 30 & echo $! > \"$1\"; wait", {marker});
    EXPECT_EQ(result.outcome, PrivilegedOutcome::execFailed);
    const int child = pidIn(marker);
    ASSERT_GT(child, 0);
    // The background sleep was in the group and goes with it.
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }));
}

TEST_F(PrivilegedRunnerTest, ARefusedGroupKillKeepsTheCallerWaitingForTheScriptsRealEnd) {
    struct Case {
        const char* ending;
        PrivilegedOutcome outcome;
        std::optional<std::string> scriptStatus;
    };
    const Case cases[] = {
        {"echo finished", PrivilegedOutcome::ok, std::nullopt},
        {"exit 5", PrivilegedOutcome::scriptFailed, "5"},
    };
    const auto tool = executor("pkexec", "exec \"$@\"");
    const auto gate = (dir.path() / "gate").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        std::filesystem::remove(gate);
        // Refused as the system refuses it once pkexec runs as root.
        std::atomic<int> kills{0};
        PkexecPrivilegedRunner runner(tool, std::chrono::milliseconds(200), [&](int, int) {
            ++kills;
            errno = EPERM;
            return -1;
        });
        std::atomic<bool> started{false};
        auto running = std::async(std::launch::async, [&] {
            return runner.runReportingStart(
                std::string("while [ ! -e \"$1\" ]; do sleep 0.02; done\n") + c.ending, {gate},
                [&] { started = true; });
        });
        ASSERT_TRUE(waitUntil([&] { return kills.load() == 1; }));
        EXPECT_TRUE(started.load());
        // Past the limit the caller is still kept waiting: the script has not ended.
        EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        std::ofstream{gate};
        const auto result = running.get();
        EXPECT_EQ(result.outcome, c.outcome) << result.output;
        EXPECT_EQ(result.scriptStatus, c.scriptStatus);
        EXPECT_EQ(kills.load(), 1);
    }
}

// A quit while the prompt is open ends the prompt with its whole group, long before the time limit,
// and every run asked for afterwards is cancelled without a prompt.
TEST_F(PrivilegedRunnerTest, AQuitEndsAPromptThatNeverAnswers) {
    const auto kept = dir.path() / "kept";
    writeSilentPrompt(dir.path() / "pkexec", kept);
    PkexecPrivilegedRunner runner((dir.path() / "pkexec").string(), std::chrono::hours(1));
    auto running = std::async(std::launch::async, [&] { return runner.run("echo ran", {}); });
    ASSERT_TRUE(waitUntil([&] { return pidIn(kept) > 0; }));
    runner.endPrompts();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto result = running.get();
    EXPECT_EQ(result.outcome, PrivilegedOutcome::cancelled);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(waitUntil([&] { return processEnded(pidIn(kept)); }));

    std::filesystem::remove(kept);
    EXPECT_EQ(runner.run("echo ran", {}).outcome, PrivilegedOutcome::cancelled);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// Once the script runs as root a quit never signals it: the caller hears how it really ended.
TEST_F(PrivilegedRunnerTest, AQuitNeverEndsAScriptThatAlreadyRuns) {
    const auto running = (dir.path() / "running").string();
    const auto gate = (dir.path() / "gate").string();
    std::atomic<int> kills{0};
    PkexecPrivilegedRunner runner(executor("pkexec", "exec \"$@\""), std::chrono::hours(1),
                                  [&](int group, int signal) {
                                      ++kills;
                                      return ::kill(-group, signal);
                                  });
    auto run = std::async(std::launch::async, [&] {
        return runner.run("touch \"$1\"\nwhile [ ! -e \"$2\" ]; do sleep 0.02; done\necho finished",
                          {running, gate});
    });
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(running); }));
    runner.endPrompts();
    std::ofstream{gate};
    const auto result = run.get();
    EXPECT_EQ(result.outcome, PrivilegedOutcome::ok) << result.output;
    EXPECT_EQ(result.output, "finished\n__CV_PRIV_OK__\n");
    EXPECT_EQ(kills.load(), 0);
}

TEST_F(PrivilegedRunnerTest, PreLoginWordsAndTexts) {
    using Result = ServiceActionResult;
    struct Case {
        std::string executorBody;
        std::string script;
        Result expected;
    };
    const Case cases[] = {
        {"exec \"$@\"", "true", {true, "ok", std::nullopt}},
        {"exit 126", "true", {false, "cancelled", std::nullopt}},
        {"exit 127", "true", {false, "auth_denied", "未通过系统管理员授权 (127)"}},
        {"exec \"$@\"", "exit 3", {false, "script_failed", "配置开机登录页解锁服务执行失败 (exit 3)", "3"}},
        {"exec \"$@\"",
         "exit 127",
         {false, "script_failed", "配置开机登录页解锁服务执行失败 (exit 127)", "127"}},
        // Output without a marker: no exit note.
        {"echo broken; exit 2", "true", {false, "script_failed", "配置开机登录页解锁服务执行失败"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        PkexecPrivilegedRunner runner(executor("tool" + std::to_string(n++), c.executorBody));
        EXPECT_EQ(SystemPreLoginService::runPrivileged(runner, c.script, {}), c.expected)
            << c.executorBody << " " << c.script;
    }
    PkexecPrivilegedRunner missing((dir.path() / "no-such-pkexec").string());
    EXPECT_EQ(SystemPreLoginService::runPrivileged(missing, "true", {}),
              (Result{false, "auth_unavailable", "当前系统不支持原生授权接口"}));
    PkexecPrivilegedRunner slow(executor("slow", "sleep 30"), std::chrono::milliseconds(200));
    EXPECT_EQ(SystemPreLoginService::runPrivileged(slow, "true", {}),
              (Result{false, "exec_failed", "配置开机登录页解锁服务失败 (-1)"}));
}

}  // namespace
}  // namespace tavlin
