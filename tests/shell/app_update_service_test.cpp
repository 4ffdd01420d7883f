// The update service: without a feed nothing can be checked and the automatic setting is a value;
// with one the service follows the updater; under a test runner it never starts.
#include <gtest/gtest.h>

#include "TavlinMac/shell/app_update_service.h"
#include "platform/posix/no_feed_updater.h"
#include "tests/support/scoped_env.h"

namespace tavlin {
namespace {

class FakeController final : public UpdaterController {
  public:
    bool automaticallyChecksForUpdates() override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool value) override {
        automatic = value;
        ++automaticWrites;
    }
    bool canCheckForUpdates() override { return canCheck; }
    void observeCanCheckForUpdates(std::function<void()> changed) override {
        observer = std::move(changed);
        if (observer) observer();
    }
    std::optional<double> lastUpdateCheckDate() override { return lastCheck; }
    void checkForUpdates() override { ++checks; }

    bool automatic = false;
    bool canCheck = true;
    int automaticWrites = 0;
    int checks = 0;
    std::optional<double> lastCheck;
    std::function<void()> observer;
};

class FakeUpdater final : public Updater {
  public:
    Settings settings() override {
        ++settingsReads;
        return configured;
    }
    std::unique_ptr<UpdaterController> startController(std::string_view currentVersion) override {
        startedFor = std::string(currentVersion);
        auto made = std::make_unique<FakeController>();
        controller = made.get();
        return made;
    }

    Settings configured;
    int settingsReads = 0;
    std::optional<std::string> startedFor;
    FakeController* controller = nullptr;
};

// Work for the main thread waits here until the test runs it.
struct MainQueue {
    std::vector<std::function<void()>> tasks;
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void run() {
        auto now = std::move(tasks);
        tasks.clear();
        for (auto& task : now) task();
    }
};

struct UpdateRig {
    explicit UpdateRig(std::vector<std::string> arguments = {"TavlinMac"})
        : service(updater, arguments, main.poster()) {}

    ScopedEnv noTestRunner{AppUpdateService::testRunnerVariable, std::nullopt};
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
    MainQueue main;
    AppUpdateService service;
};

TEST(AppUpdateService, WithoutAFeedNothingCanBeCheckedAndTheSettingIsAValue) {
    // The program's own updater has no feed.
    ScopedEnv noTestRunner(AppUpdateService::testRunnerVariable, std::nullopt);
    AppUpdateService service(std::make_shared<NoFeedUpdater>(), {"TavlinMac"}, [](std::function<void()>) {});
    EXPECT_TRUE(service.automaticallyChecksForUpdates()());
    service.checkForUpdates();
    EXPECT_TRUE(service.isStarted());
    EXPECT_FALSE(service.canCheckForUpdates()());
    // Nothing ever checks on a schedule either, and the inert switch says so.
    EXPECT_FALSE(service.automaticallyChecksForUpdates()());
    EXPECT_FALSE(service.lastUpdateCheckDate());
    service.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(service.automaticallyChecksForUpdates()());
    service.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(service.automaticallyChecksForUpdates()());

    // A blank feed or key counts as none: no updater is made.
    for (const auto& [feed, key] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {std::string(" \n\t"), std::string("key")},
             {std::string("https://example.org/feed"), std::nullopt}}) {
        UpdateRig rig;
        rig.updater->configured = {feed, key};
        rig.service.checkForUpdates();
        EXPECT_EQ(rig.updater->controller, nullptr);
        EXPECT_FALSE(rig.service.canCheckForUpdates()());
        EXPECT_FALSE(rig.service.automaticallyChecksForUpdates()());
    }
}

TEST(AppUpdateService, UnderATestRunnerOrTheLoginWindowAgentItNeverStarts) {
    {
        UpdateRig rig;
        ScopedEnv runner(AppUpdateService::testRunnerVariable, std::string());
        rig.updater->configured = {std::string("https://example.org/feed"), std::string("key")};
        for (int i = 0; i < 3; ++i) {
            rig.service.start();
            rig.service.checkForUpdates();
        }
        EXPECT_FALSE(rig.service.isStarted());
        EXPECT_EQ(rig.updater->settingsReads, 0);
        EXPECT_EQ(rig.updater->controller, nullptr);
    }
    UpdateRig agent({"TavlinMac", "--prelogin-agent"});
    agent.updater->configured = {std::string("https://example.org/feed"), std::string("key")};
    agent.service.start();
    EXPECT_FALSE(agent.service.isStarted());
    EXPECT_EQ(agent.updater->settingsReads, 0);
}

TEST(AppUpdateService, WithAFeedItFollowsTheUpdater) {
    UpdateRig rig;
    rig.updater->configured = {std::string(" https://example.org/feed\n"), std::string("key")};
    // Checking before the launch sequence started the service starts it first.
    rig.service.checkForUpdates();
    auto* controller = rig.updater->controller;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->checks, 1);
    // Updates are weighed against the version the project is built as.
    EXPECT_EQ(rig.updater->startedFor, TAVLIN_PROJECT_VERSION);
    EXPECT_FALSE(rig.service.automaticallyChecksForUpdates()());
    EXPECT_TRUE(rig.service.canCheckForUpdates()());
    rig.service.start();
    EXPECT_EQ(rig.updater->settingsReads, 1);

    // The flag is read from the updater when it reports, and published on the main thread.
    controller->canCheck = false;
    controller->observer();
    EXPECT_TRUE(rig.service.canCheckForUpdates()());
    rig.main.run();
    EXPECT_FALSE(rig.service.canCheckForUpdates()());

    rig.service.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(controller->automatic);
    controller->lastCheck = 1.7e9;
    EXPECT_EQ(rig.service.lastUpdateCheckDate(), std::optional<double>(1.7e9));
}

}  // namespace
}  // namespace tavlin
