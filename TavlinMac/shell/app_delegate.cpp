#include "TavlinMac/shell/app_delegate.h"

#include <QGuiApplication>

#include "TavlinMac/shell/app_update_service.h"
#include "TavlinMac/shell/pairing_link_printer.h"
#include "TavlinMac/ui/localization_store.h"
#include "TavlinMac/ui/main_window.h"
#include "base/logger.h"

namespace tavlin {

TavlinAppDelegate::TavlinAppDelegate(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), options_(LaunchOptions::parse(arguments_)) {}

TavlinAppDelegate::~TavlinAppDelegate() {
    windowController_.reset();
    pairingLinkPrinter_.reset();
    coordinator_.reset();
}

void TavlinAppDelegate::applicationDidFinishLaunching(CoordinatorServiceFactory& factory,
                                                      CoordinatorEnvironment environment) {
    if (options_.languageOverride)
        LocalizationStore::shared().applyTemporaryOverride(*options_.languageOverride);
    environment.arguments = arguments_;
    auto mainActor = environment.mainActor;
    coordinator_ = std::make_unique<MacAppCoordinator>(factory, std::move(environment), options_.stateDir,
                                                       options_.testTCPPort, options_.testUDPPort(), true);
    pairingLinkPrinter_ = std::make_unique<PairingLinkPrinter>(*coordinator_, mainActor);
    coordinator_->start();
    AppUpdateService::shared().start();

    LaunchFacts facts;
    facts.loginItemLaunch = false;  // an autostart entry passes "--background" instead
    facts.backgroundArgument = hasArgument(arguments_, "--background");
    facts.accessibilityTrusted = coordinator_->state().axTrusted();
    facts.hasPairedDevices = !coordinator_->state().devices().empty();
    launchDecision_ = decideLaunchWindow(options_, facts);
    switch (*launchDecision_) {
        case LaunchWindowDecision::snapshotPages:
            logFor("app").error("page snapshots are not available in this build");
            break;
        case LaunchWindowDecision::offscreenWindow:
            openMainWindow(std::nullopt, false);
            break;
        case LaunchWindowDecision::nothing:
        case LaunchWindowDecision::menuBarOnly:
            break;
        case LaunchWindowDecision::openMainWindow:
            openMainWindow(std::nullopt, true);
            break;
    }
}

void TavlinAppDelegate::applicationDidBecomeActive() {
    if (!coordinator_) return;
    coordinator_->refreshSystemStatus();
    coordinator_->refreshPreLoginStatus(true, false);
}

void TavlinAppDelegate::applicationShouldHandleReopen() {
    openMainWindow(std::nullopt, true);
}

void TavlinAppDelegate::applicationWillTerminate() {
    if (terminated_ || !coordinator_) return;
    terminated_ = true;
    coordinator_->stop();
}

void TavlinAppDelegate::openMainWindow(std::optional<MainTab> tab, bool activate) {
    if (!coordinator_) return;
    if (!windowController_) windowController_ = std::make_unique<MainWindow>(*coordinator_);
    if (tab) windowController_->selectTab(*tab);
    windowController_->show();
    // Off screen there is nothing to bring forward.
    if (activate && QGuiApplication::platformName() != "offscreen") {
        windowController_->raise();
        windowController_->activateWindow();
    }
}

}  // namespace tavlin
