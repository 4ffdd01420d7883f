#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/shell/published.h"
#include "platform/updater.h"

namespace tavlin {

// The program's self-update, as the pages see it: starts the updater once, mirrors its two
// settings as published values and forwards "check now". Without a configured feed no updater is
// made: checking stays unavailable, the automatic setting reads off once started and is only a value
// from then on. Main thread only.
class AppUpdateService {
  public:
    static constexpr const char* testRunnerVariable = "XCTestConfigurationFilePath";
    static constexpr const char* preLoginAgentArgument = "--prelogin-agent";

    // `runOnMain` queues work for the main thread (the updater may report on any thread).
    AppUpdateService(std::shared_ptr<Updater> updater, std::vector<std::string> arguments,
                     std::function<void(std::function<void()>)> runOnMain);
    ~AppUpdateService();
    AppUpdateService(const AppUpdateService&) = delete;
    AppUpdateService& operator=(const AppUpdateService&) = delete;

    // The program's one instance, made on first use.
    static AppUpdateService& shared();

    // Starts the updater at most once; never under the login-window agent or a test runner.
    void start();
    // Starts first when needed, then asks the updater to check now.
    void checkForUpdates();

    const Published<bool>& canCheckForUpdates() const { return canCheckForUpdates_; }
    const Published<bool>& automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    // Publishes the value and hands it to the updater when there is one.
    void setAutomaticallyChecksForUpdates(bool automatic);
    std::optional<double> lastUpdateCheckDate() const;
    bool isStarted() const { return isStarted_; }

  private:
    std::shared_ptr<Updater> updater_;
    std::vector<std::string> arguments_;
    std::function<void(std::function<void()>)> runOnMain_;
    Published<bool> canCheckForUpdates_{false};
    Published<bool> automaticallyChecksForUpdates_{true};
    std::unique_ptr<UpdaterController> updaterController_;
    bool isStarted_ = false;
    // The updater's reports hold this weakly.
    std::shared_ptr<AppUpdateService*> self_;
};

}  // namespace tavlin
