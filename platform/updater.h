#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// A running software updater: two settings, a check-now action and the date of the last check.
class UpdaterController {
  public:
    virtual ~UpdaterController() = default;

    virtual bool automaticallyChecksForUpdates() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool automatic) = 0;
    // Whether a check started by the user is possible now.
    virtual bool canCheckForUpdates() = 0;
    // `changed` runs once at once and then whenever the can-check flag changes, on any thread; read the
    // flag from the controller. Replaces an earlier observer.
    virtual void observeCanCheckForUpdates(std::function<void()> changed) = 0;
    // Unix seconds; none before the first check.
    virtual std::optional<double> lastUpdateCheckDate() = 0;
    // Checks now, with the updater's own user interface.
    virtual void checkForUpdates() = 0;
};

// The program's software-update component.
class Updater {
  public:
    // The program's own update settings; each is absent when it is not configured.
    struct Settings {
        std::optional<std::string> feedAddress;
        std::optional<std::string> publicKey;
    };

    virtual ~Updater() = default;

    virtual Settings settings() = 0;
    // Makes the controller for the program at `currentVersion` and starts the updater at once; only a
    // newer version than that is an update.
    virtual std::unique_ptr<UpdaterController> startController(std::string_view currentVersion) = 0;
};

}  // namespace tavlin
