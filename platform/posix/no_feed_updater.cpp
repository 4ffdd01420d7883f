#include "platform/posix/no_feed_updater.h"

#include <atomic>

namespace tavlin {

namespace {

class NoFeedController final : public UpdaterController {
  public:
    bool automaticallyChecksForUpdates() override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool automatic) override { automatic_ = automatic; }
    bool canCheckForUpdates() override { return false; }
    void observeCanCheckForUpdates(std::function<void()> changed) override {
        if (changed) changed();
    }
    std::optional<double> lastUpdateCheckDate() override { return std::nullopt; }
    void checkForUpdates() override {}

  private:
    std::atomic<bool> automatic_{false};
};

}  // namespace

std::unique_ptr<UpdaterController> NoFeedUpdater::startController(std::string_view) {
    return std::make_unique<NoFeedController>();
}

}  // namespace tavlin
