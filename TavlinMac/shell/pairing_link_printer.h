#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_actor.h"

namespace tavlin {

class MacAppCoordinator;

// Writes the pairing link to standard output whenever it changes, so a user without a window (or
// a script) can pair. Without a usable interface there is no link: the code and the ports are
// written instead. The system log never carries either. Main thread.
class PairingLinkPrinter {
  public:
    using Write = std::function<void(const std::string& line)>;

    // A change is looked at once the main thread has finished its current step (through `post`),
    // so the half-updated state between two assignments is never written. By default each line
    // goes to stdout and is flushed at once.
    PairingLinkPrinter(MacAppCoordinator& coordinator, std::shared_ptr<MainActor> mainActor,
                       Write write = {});
    ~PairingLinkPrinter();
    PairingLinkPrinter(const PairingLinkPrinter&) = delete;
    PairingLinkPrinter& operator=(const PairingLinkPrinter&) = delete;

    // The line for the coordinator's current state; none while nothing can be paired with.
    static std::optional<std::string> lineFor(const MacAppCoordinator& coordinator);

  private:
    void update();

    MacAppCoordinator& coordinator_;
    std::shared_ptr<MainActor> mainActor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool updatePending_ = false;
    Write write_;
    std::optional<std::string> last_;
    std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace tavlin
