#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/shell/launch_decision.h"
#include "TavlinMac/shell/launch_options.h"
#include "TavlinMac/shell/mac_app_coordinator.h"

namespace tavlin {

class MainWindow;
class PairingLinkPrinter;
enum class MainTab;

// The owner of what the user sees: it builds and starts the coordinator at launch, decides whether
// the main window opens, keeps that window, and stops the coordinator once when the program quits.
// Main thread only.
class TavlinAppDelegate {
  public:
    explicit TavlinAppDelegate(std::vector<std::string> arguments);
    ~TavlinAppDelegate();
    TavlinAppDelegate(const TavlinAppDelegate&) = delete;
    TavlinAppDelegate& operator=(const TavlinAppDelegate&) = delete;

    // The launch sequence: language, coordinator, pairing output, start, window decision.
    void applicationDidFinishLaunching(CoordinatorServiceFactory& factory,
                                       CoordinatorEnvironment environment);
    // The user came back: permissions may have changed meanwhile.
    void applicationDidBecomeActive();
    // The program was started again while it runs.
    void applicationShouldHandleReopen();
    // Stops the coordinator; later calls do nothing.
    void applicationWillTerminate();

    void openMainWindow(std::optional<MainTab> tab, bool activate);

    const LaunchOptions& options() const { return options_; }
    MacAppCoordinator* coordinator() const { return coordinator_.get(); }
    std::optional<LaunchWindowDecision> launchDecision() const { return launchDecision_; }

  private:
    std::vector<std::string> arguments_;
    LaunchOptions options_;
    std::unique_ptr<MacAppCoordinator> coordinator_;
    std::unique_ptr<PairingLinkPrinter> pairingLinkPrinter_;
    std::unique_ptr<MainWindow> windowController_;
    std::optional<LaunchWindowDecision> launchDecision_;
    bool terminated_ = false;
};

}  // namespace tavlin
