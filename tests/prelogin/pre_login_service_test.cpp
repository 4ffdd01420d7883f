// The pre-login service over a fake runner and a fake disk-encryption probe on a manual clock: its
// words and texts, its one-action-at-a-time rule, what it publishes, and the probe's cache and limit.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "TavlinMac/prelogin/pre_login_service.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "tests/prelogin/pre_login_install_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;
using platform::DiskEncryption;

constexpr auto guard = std::chrono::seconds(60);

// Answers every call with `next`; while held, a call waits for the release.
class Gate {
  public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        cv_.notify_all();
    }
    // Counts the call, then waits while held.
    void pass() {
        std::unique_lock lock(mutex_);
        ++calls_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !held_; });
    }
    bool waitForCalls(int count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, guard, [&] { return calls_ >= count; });
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool held_ = false;
    int calls_ = 0;
};

class FakeRunner final : public platform::PrivilegedRunner {
  public:
    platform::PrivilegedResult run(const std::string&, const std::vector<std::string>&) override {
        gate.pass();
        if (whileRunning) whileRunning();
        return next;
    }
    Gate gate;
    // Runs on the caller's thread before the answer, as a prompt or a script would.
    std::function<void()> whileRunning;
    platform::PrivilegedResult next{platform::PrivilegedOutcome::ok, 0, std::nullopt, "__CV_PRIV_OK__\n"};
};

template <class T>
std::optional<T> within(std::future<T>& future) {
    if (future.wait_for(guard) != std::future_status::ready) return std::nullopt;
    return future.get();
}

class PreLoginServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeWithMode(source(), "#!/bin/sh\n", 0755);
        layDisplayManager(paths);
    }
    // The services end here, after the gates opened, even when a test stopped while one was held.
    void TearDown() override {
        probeGate.release();
        runner->gate.release();
        made.clear();
    }

    fs::path source() const { return dir.path() / "build" / "TavlinMac"; }

    std::shared_ptr<SystemPreLoginService> make(std::optional<fs::path> runningImage = std::nullopt) {
        SystemPreLoginService::Options options;
        options.paths = paths;
        options.sourceExecutable = source();
        options.runningImage = runningImage ? *runningImage : source();
        options.targetUID = 4242;
        options.runner = runner;
        options.inputTrusted = [] { return true; };
        options.diskEncryption = [this] {
            probeGate.pass();
            std::lock_guard lock(answerMutex);
            return answer;
        };
        options.clock = clock;
        auto service = SystemPreLoginService::create(options);
        service->setOnStatusChange([this](const PreLoginStatus& status) {
            std::lock_guard lock(publishedMutex);
            published.push_back(status);
        });
        made.push_back(service);
        return service;
    }

    void setAnswer(DiskEncryption value) {
        std::lock_guard lock(answerMutex);
        answer = value;
    }
    size_t publishedCount() {
        std::lock_guard lock(publishedMutex);
        return published.size();
    }

    std::shared_ptr<DeviceStore> store() {
        DeviceStore::Options options;
        options.stateDirectory = dir.path() / "state";
        options.sharedMirror = DeviceStore::sharedMirrorURL(paths.usersRoot, 4242);
        return std::make_shared<DeviceStore>(options);
    }

    std::future<ServiceActionResult> enable(SystemPreLoginService& service) {
        auto result = std::make_shared<std::promise<ServiceActionResult>>();
        service.enablePreLoginUnlock(store(), loginItems, [result](ServiceActionResult r) { result->set_value(r); });
        return result->get_future();
    }
    std::future<ServiceActionResult> disable(SystemPreLoginService& service) {
        auto result = std::make_shared<std::promise<ServiceActionResult>>();
        service.disablePreLoginUnlock(loginItems, [result](ServiceActionResult r) { result->set_value(r); });
        return result->get_future();
    }
    std::future<PreLoginStatus> refresh(SystemPreLoginService& service, bool force) {
        auto result = std::make_shared<std::promise<PreLoginStatus>>();
        service.refreshFileVaultStatus(false, force, [result](PreLoginStatus s) { result->set_value(s); });
        return result->get_future();
    }

    TempDir dir;
    PreLoginInstallPaths paths = pathsInRoot(dir.path() / "root");
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<FakeLoginItems> loginItems = std::make_shared<FakeLoginItems>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Gate probeGate;
    std::mutex answerMutex;
    DiskEncryption answer = DiskEncryption::on;
    std::mutex publishedMutex;
    std::vector<PreLoginStatus> published;
    std::vector<std::shared_ptr<SystemPreLoginService>> made;
};

TEST_F(PreLoginServiceTest, AReplacedProgramIsRefusedBeforeAnyAuthorisation) {
    writeWithMode(dir.path() / "other", "#!/bin/sh\n", 0755);
    auto service = make(dir.path() / "other");
    EXPECT_FALSE(service->currentStatus(false).isInstalledInApplications);
    auto result = enable(*service);
    // The word stays; the text names the remedy that works: a restart.
    EXPECT_EQ(within(result),
              (ServiceActionResult{false, "not_in_applications",
                                   "塔林触控板的程序文件在运行期间已被替换（升级或重新构建）。请重新启动塔林触控板，然后再次开启。"}));
    EXPECT_EQ(runner->gate.calls(), 0);
    EXPECT_EQ(publishedCount(), 0u);

    // The running image itself, through the process's own link, is the program as started.
    SystemPreLoginService::Options options;
    options.sourceExecutable = fs::read_symlink("/proc/self/exe");
    EXPECT_TRUE(SystemPreLoginService::create(options)->isInstalledInApplications());
}

TEST_F(PreLoginServiceTest, TurningOffNeedsNoProgramFileAndNeverBlamesOne) {
    // Replaced, gone, or never known: turning off copies no program, so it runs all the same.
    writeWithMode(dir.path() / "other", "#!/bin/sh\n", 0755);
    for (const std::optional<fs::path>& source : std::vector<std::optional<fs::path>>{
             std::nullopt, fs::path(), fs::path("relative/TavlinMac"), dir.path() / "gone"}) {
        SCOPED_TRACE(source ? source->string() : "replaced");
        auto service = make(dir.path() / "other");
        if (source) {
            SystemPreLoginService::Options options;
            options.paths = paths;
            options.sourceExecutable = *source;
            options.runner = runner;
            service = SystemPreLoginService::create(options);
            made.push_back(service);
        }
        const int before = runner->gate.calls();
        auto result = disable(*service);
        EXPECT_EQ(within(result), (ServiceActionResult{true, "disabled", std::nullopt}));
        EXPECT_EQ(runner->gate.calls(), before + 1);
    }
    // With no way to run the script it says that the tool did not start, not that the program is astray.
    SystemPreLoginService::Options options;
    options.paths = paths;
    options.sourceExecutable = source();
    auto unrunnable = SystemPreLoginService::create(options);
    auto refused = disable(*unrunnable);
    EXPECT_EQ(within(refused)->message, "exec_failed");
}

TEST_F(PreLoginServiceTest, OneActionAtATime) {
    auto service = make();
    runner->gate.hold();
    auto first = enable(*service);
    ASSERT_TRUE(runner->gate.waitForCalls(1));
    const ServiceActionResult busy{false, "busy", "正在处理中，请稍候"};
    auto second = enable(*service);
    auto third = disable(*service);
    EXPECT_EQ(within(second), busy);
    EXPECT_EQ(within(third), busy);
    runner->gate.release();
    const auto finished = within(first);
    ASSERT_TRUE(finished);
    EXPECT_NE(finished->message, "busy");
    EXPECT_EQ(runner->gate.calls(), 1);
}

TEST_F(PreLoginServiceTest, ACancelledAuthorisationHasNoTextClearsBusyAndPublishes) {
    auto service = make();
    runner->next = {platform::PrivilegedOutcome::cancelled, 126, std::nullopt, ""};
    const ServiceActionResult cancelled{false, "cancelled", std::nullopt};
    for (bool enabling : {true, false}) {
        const size_t before = publishedCount();
        auto result = enabling ? enable(*service) : disable(*service);
        EXPECT_EQ(within(result), cancelled);
        EXPECT_EQ(publishedCount(), before + 1);
    }
    // Neither left the service busy.
    EXPECT_EQ(runner->gate.calls(), 2);
    EXPECT_FALSE(loginItems->enabled);
}

TEST_F(PreLoginServiceTest, EnablingVerifiesTheMirrorAndTheInstall) {
    auto service = make();
    layInstalled(paths);
    // The users folder is missing: the mirror cannot be written.
    auto unmirrored = enable(*service);
    EXPECT_EQ(within(unmirrored),
              (ServiceActionResult{false, "verify_failed", "系统服务或共享凭据镜像未能完成校验，请重试。"}));
    EXPECT_TRUE(loginItems->enabled);

    fs::create_directories(paths.usersRoot / "4242");
    auto mirrored = enable(*service);
    EXPECT_EQ(within(mirrored), (ServiceActionResult{true, "enabled", std::nullopt}));
    const auto status = service->currentStatus(true);
    EXPECT_TRUE(status.isAgentInstalled());
    EXPECT_TRUE(status.fileVaultKnown);
    EXPECT_TRUE(status.fileVaultEnabled);

    // A runner that ran but found nothing installed afterwards.
    fs::remove(paths.dropIn);
    auto broken = enable(*service);
    EXPECT_EQ(within(broken)->message, "verify_failed");
}

TEST_F(PreLoginServiceTest, TheProbeIsCachedForTenSecondsUnlessForced) {
    auto service = make();
    auto first = refresh(*service, false);
    const auto status = within(first);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->fileVaultKnown);
    EXPECT_TRUE(status->fileVaultEnabled);
    EXPECT_EQ(probeGate.calls(), 1);

    setAnswer(DiskEncryption::off);
    clock->advance(9.9);
    auto cached = refresh(*service, false);
    EXPECT_TRUE(within(cached)->fileVaultEnabled);
    EXPECT_EQ(probeGate.calls(), 1);

    clock->advance(0.2);
    auto due = refresh(*service, false);
    EXPECT_FALSE(within(due)->fileVaultEnabled);
    EXPECT_EQ(probeGate.calls(), 2);

    setAnswer(DiskEncryption::on);
    auto forced = refresh(*service, true);
    EXPECT_TRUE(within(forced)->fileVaultEnabled);
    EXPECT_EQ(probeGate.calls(), 3);
    // Every refresh published what it answered.
    EXPECT_EQ(publishedCount(), 4u);
}

TEST_F(PreLoginServiceTest, AnUndeterminedAnswerKeepsTheState) {
    auto service = make();
    setAnswer(DiskEncryption::undetermined);
    auto unknown = refresh(*service, false);
    EXPECT_FALSE(within(unknown)->fileVaultKnown);
    // Not known yet: the next refresh asks again, cache or not.
    setAnswer(DiskEncryption::on);
    auto known = refresh(*service, false);
    EXPECT_TRUE(within(known)->fileVaultEnabled);
    EXPECT_EQ(probeGate.calls(), 2);

    setAnswer(DiskEncryption::undetermined);
    auto kept = refresh(*service, true);
    const auto status = within(kept);
    EXPECT_TRUE(status->fileVaultKnown);
    EXPECT_TRUE(status->fileVaultEnabled);
}

TEST_F(PreLoginServiceTest, AnOverlappingRefreshAnswersAtOnceWithTheCachedState) {
    auto service = make();
    probeGate.hold();
    auto running = refresh(*service, true);
    ASSERT_TRUE(probeGate.waitForCalls(1));
    auto overlapping = refresh(*service, true);
    const auto cached = within(overlapping);
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->fileVaultKnown);
    EXPECT_EQ(probeGate.calls(), 1);
    probeGate.release();
    EXPECT_TRUE(within(running)->fileVaultEnabled);
}

TEST_F(PreLoginServiceTest, AStalledProbeIsUndeterminedAfterThreeSecondsAndItsLateAnswerIsDropped) {
    auto service = make();
    auto first = refresh(*service, true);
    ASSERT_TRUE(within(first)->fileVaultEnabled);

    probeGate.hold();
    setAnswer(DiskEncryption::off);
    auto stalled = refresh(*service, true);
    ASSERT_TRUE(probeGate.waitForCalls(2));
    clock->advance(3);
    const auto status = within(stalled);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->fileVaultKnown);
    EXPECT_TRUE(status->fileVaultEnabled);

    // The stalled probe's late "off" comes before the next probe's answer and changes nothing.
    probeGate.release();
    setAnswer(DiskEncryption::undetermined);
    auto after = refresh(*service, true);
    EXPECT_TRUE(within(after)->fileVaultEnabled);
}

// The program quits while the install waits at the administrator prompt; the administrator authorises
// afterwards. The finished install starts nothing on the going service and still answers.
TEST_F(PreLoginServiceTest, AnInstallThatFinishesAfterTheProgramQuitEndsCleanly) {
    layInstalled(paths);
    fs::create_directories(paths.usersRoot / "4242");
    auto service = make();
    made.clear();
    std::weak_ptr<SystemPreLoginService> watched = service;
    runner->whileRunning = [&watched] { EXPECT_TRUE(waitUntil([&] { return watched.expired(); }, guard)); };
    auto result = enable(*service);
    ASSERT_TRUE(runner->gate.waitForCalls(1));
    service.reset();  // ends once the install's task has
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(result.get(), (ServiceActionResult{false, unavailableWord, std::nullopt}));
    EXPECT_EQ(probeGate.calls(), 0);
    EXPECT_FALSE(loginItems->enabled);
}

}  // namespace
}  // namespace tavlin
