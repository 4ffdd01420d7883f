#include "TavlinMac/shell/app_update_service.h"

#include <algorithm>
#include <cstdlib>

#include "base/main_thread.h"
#include "base/strings.h"
#include "base/version.h"
#include "platform/posix/no_feed_updater.h"
#include "platform/processes.h"

namespace tavlin {

namespace {

bool blank(const std::optional<std::string>& value) {
    return !value || trimmedView(*value).empty();
}

}  // namespace

AppUpdateService::AppUpdateService(std::shared_ptr<Updater> updater, std::vector<std::string> arguments,
                                   std::function<void(std::function<void()>)> runOnMain)
    : updater_(std::move(updater)),
      arguments_(std::move(arguments)),
      runOnMain_(std::move(runOnMain)),
      self_(std::make_shared<AppUpdateService*>(this)) {}

AppUpdateService::~AppUpdateService() {
    self_.reset();
    if (updaterController_) updaterController_->observeCanCheckForUpdates(nullptr);
}

AppUpdateService& AppUpdateService::shared() {
    static AppUpdateService service(std::make_shared<NoFeedUpdater>(), platform::processArguments(),
                                    [](std::function<void()> task) {
                                        if (auto main = MainThread::installed()) main->post(std::move(task));
                                    });
    return service;
}

void AppUpdateService::start() {
    if (isStarted_) return;
    if (std::find(arguments_.begin(), arguments_.end(), preLoginAgentArgument) != arguments_.end()) return;
    if (std::getenv(testRunnerVariable) != nullptr) return;
    isStarted_ = true;

    const auto settings = updater_ ? updater_->settings() : Updater::Settings{};
    if (!blank(settings.feedAddress) && !blank(settings.publicKey))
        updaterController_ = updater_->startController(programVersion);
    if (!updaterController_) {
        // Without an updater nothing is ever checked, on a schedule or otherwise: say so.
        canCheckForUpdates_.set(false);
        automaticallyChecksForUpdates_.set(false);
        return;
    }
    setAutomaticallyChecksForUpdates(updaterController_->automaticallyChecksForUpdates());
    canCheckForUpdates_.set(updaterController_->canCheckForUpdates());

    std::weak_ptr<AppUpdateService*> weak = self_;
    UpdaterController* controller = updaterController_.get();
    auto runOnMain = runOnMain_;
    controller->observeCanCheckForUpdates([weak, controller, runOnMain] {
        const bool canCheck = controller->canCheckForUpdates();
        runOnMain([weak, canCheck] {
            if (auto self = weak.lock()) (*self)->canCheckForUpdates_.set(canCheck);
        });
    });
}

void AppUpdateService::checkForUpdates() {
    if (!isStarted_) start();
    if (updaterController_) updaterController_->checkForUpdates();
}

void AppUpdateService::setAutomaticallyChecksForUpdates(bool automatic) {
    automaticallyChecksForUpdates_.set(automatic);
    if (updaterController_) updaterController_->setAutomaticallyChecksForUpdates(automatic);
}

std::optional<double> AppUpdateService::lastUpdateCheckDate() const {
    if (!updaterController_) return std::nullopt;
    return updaterController_->lastUpdateCheckDate();
}

}  // namespace tavlin
