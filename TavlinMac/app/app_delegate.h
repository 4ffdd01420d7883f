#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/shell/launch_decision.h"
#include "TavlinMac/shell/launch_options.h"
#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/state/view_services.h"

class QMainWindow;

namespace tavlin {

class MainWindowController;
class Pasteboard;
class PairingLinkCopier;
class SensitiveActivityLog;
class PairingLinkPrinter;
class QtStandardTexts;
class StatusItem;
enum class MainTab;

// The owner of what the user sees: it builds and starts the coordinator at launch, installs the
// status item, decides whether the main window opens, keeps that window, runs the page-snapshot and
// off-screen modes, and stops the coordinator once when the program quits. Main thread only.
class TavlinAppDelegate {
  public:
    explicit TavlinAppDelegate(std::vector<std::string> arguments);
    ~TavlinAppDelegate();
    TavlinAppDelegate(const TavlinAppDelegate&) = delete;
    TavlinAppDelegate& operator=(const TavlinAppDelegate&) = delete;

    // Stamps the input engine's own-window time; set before launch.
    void setMarkOwnWindowActive(std::function<void()> mark) { markOwnWindowActive_ = std::move(mark); }
    // The clipboard the pairing link is copied to: the same one the clipboard service writes, so that
    // neither takes the other's content for a foreign program's. Set before launch; none: copies beep.
    void setPasteboard(std::shared_ptr<Pasteboard> pasteboard) { pasteboard_ = std::move(pasteboard); }

    // The launch sequence: language, coordinator, status item, pairing output, start, window decision.
    void applicationDidFinishLaunching(CoordinatorServiceFactory& factory,
                                       CoordinatorEnvironment environment);
    // The user came back: permissions may have changed meanwhile.
    void applicationDidBecomeActive();
    // The program was started again while it runs.
    void applicationShouldHandleReopen();
    // Stops the coordinator; later calls do nothing.
    void applicationWillTerminate();

    // Opens or brings forward the main window, on `tab` when one is named.
    void openMainWindow(std::optional<MainTab> tab, bool activate);

    const LaunchOptions& options() const { return options_; }
    MacAppCoordinator* coordinator() const { return coordinator_.get(); }
    std::optional<LaunchWindowDecision> launchDecision() const { return launchDecision_; }
    // None without a tray host.
    StatusItem* statusItem() const { return statusItem_.get(); }
    MainWindowController* windowController() const { return windowController_.get(); }
    const std::shared_ptr<SensitiveActivityLog>& activityLog() const { return activityLog_; }
    const std::shared_ptr<PairingLinkCopier>& pairingLinkCopier() const { return pairingLinkCopier_; }
    QMainWindow* offscreenWindow() const { return offscreenBenchmarkWindow_.get(); }

  private:
    void mainWindowDidTearDown();
    ViewServices viewServices() const;
    void markOwnWindowActive();

    std::vector<std::string> arguments_;
    LaunchOptions options_;
    std::function<void()> markOwnWindowActive_;
    std::shared_ptr<MainActor> mainActor_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<MacAppCoordinator> coordinator_;
    // Made after the coordinator and dropped before it, once the views holding them are gone.
    std::shared_ptr<SensitiveActivityLog> activityLog_;
    std::shared_ptr<PairingLinkCopier> pairingLinkCopier_;
    std::unique_ptr<PairingLinkPrinter> pairingLinkPrinter_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<MainWindowController> windowController_;
    std::unique_ptr<QMainWindow> offscreenBenchmarkWindow_;
    std::optional<LaunchWindowDecision> launchDecision_;
    std::function<void()> unsubscribeLanguage_;
    // Qt's own texts in the chosen language, from the launch on.
    std::unique_ptr<QtStandardTexts> qtTexts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool terminated_ = false;
};

}  // namespace tavlin
