#include "TavlinMac/app/app_delegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>

#include "TavlinMac/app/qt_standard_texts.h"
#include "TavlinMac/shell/app_update_service.h"
#include "TavlinMac/shell/pairing_link_printer.h"
#include "TavlinMac/ui/panel/status_item.h"
#include "TavlinMac/ui/state/main_tab_selection.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_controller.h"
#include "TavlinMac/ui/window/page_snapshots.h"
#include "base/logger.h"

namespace tavlin {

TavlinAppDelegate::TavlinAppDelegate(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), options_(LaunchOptions::parse(arguments_)) {}

TavlinAppDelegate::~TavlinAppDelegate() {
    if (unsubscribeLanguage_) unsubscribeLanguage_();
    qtTexts_.reset();
    offscreenBenchmarkWindow_.reset();
    windowController_.reset();
    statusItem_.reset();
    pairingLinkPrinter_.reset();
    pairingLinkCopier_.reset();
    activityLog_.reset();
    coordinator_.reset();
}

void TavlinAppDelegate::markOwnWindowActive() {
    if (markOwnWindowActive_) markOwnWindowActive_();
}

void TavlinAppDelegate::applicationDidFinishLaunching(CoordinatorServiceFactory& factory,
                                                      CoordinatorEnvironment environment) {
    // The stored language is read from the program's settings first, so a launch override sits on top of it.
    LocalizationStore::shared().useDefaults(environment.defaults);
    if (options_.languageOverride)
        LocalizationStore::shared().applyTemporaryOverride(*options_.languageOverride);
    qtTexts_ = std::make_unique<QtStandardTexts>(LocalizationStore::shared());
    environment.arguments = arguments_;
    mainActor_ = environment.mainActor;
    defaults_ = environment.defaults;
    coordinator_ = std::make_unique<MacAppCoordinator>(factory, std::move(environment), options_.stateDir,
                                                       options_.testTCPPort, options_.testUDPPort(), true);
    activityLog_ = std::make_shared<SensitiveActivityLog>(*coordinator_);
    pairingLinkCopier_ = std::make_shared<PairingLinkCopier>(*coordinator_, pasteboard_);

    if (StatusItem::available()) {
        StatusItem::Actions actions;
        std::weak_ptr<bool> alive = alive_;
        actions.openMainWindow = [this, alive](std::optional<MainTab> tab, bool activate) {
            if (alive.lock()) openMainWindow(tab, activate);
        };
        actions.quit = [] { QCoreApplication::quit(); };
        actions.markOwnWindowActive = [this, alive] {
            if (alive.lock()) markOwnWindowActive();
        };
        statusItem_ = std::make_unique<StatusItem>(*coordinator_, std::move(actions), viewServices());
    } else {
        logFor("app").info("no tray host: the program is reached through its window");
    }
    const auto& language = LocalizationStore::shared().languagePublished();
    // Windows and alerts without a title of their own carry the product's name in the language shown.
    const uint64_t languageObserver = language.subscribe([this](AppLanguage) {
        QGuiApplication::setApplicationDisplayName(
            QString::fromStdString(LocalizationStore::shared().localized("app.name")));
        if (windowController_) windowController_->retitle();
    });
    unsubscribeLanguage_ = [&language, languageObserver] { language.unsubscribe(languageObserver); };

    pairingLinkPrinter_ = std::make_unique<PairingLinkPrinter>(*coordinator_, mainActor_);
    coordinator_->start();
    AppUpdateService::shared().start();

    LaunchFacts facts;
    facts.loginItemLaunch = false;  // an autostart entry passes "--background" instead
    facts.backgroundArgument = hasArgument(arguments_, "--background");
    facts.accessibilityTrusted = coordinator_->state().axTrusted();
    facts.hasPairedDevices = !coordinator_->state().devices().empty();
    facts.statusItemAvailable = statusItem_ != nullptr;
    launchDecision_ = decideLaunchWindow(options_, facts);
    switch (*launchDecision_) {
        case LaunchWindowDecision::snapshotPages:
            runPageSnapshots(*coordinator_, *mainActor_, *options_.snapshotDir,
                             [] { QCoreApplication::quit(); });
            break;
        case LaunchWindowDecision::offscreenWindow:
            offscreenBenchmarkWindow_ = makeOffscreenWindow(*coordinator_);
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
    coordinator_->quit();
}

void TavlinAppDelegate::openMainWindow(std::optional<MainTab> tab, bool activate) {
    if (!coordinator_) return;
    markOwnWindowActive();
    if (windowController_) {
        // The open window keeps its page unless a tab is named.
        if (tab) MainTabSelection::shared().post(*tab);
    } else {
        MainWindowController::Environment environment;
        environment.mainActor = mainActor_;
        environment.defaults = defaults_;
        environment.markOwnWindowActive = markOwnWindowActive_;
        environment.services = viewServices();
        std::weak_ptr<bool> alive = alive_;
        // A named tab is shown directly; without one the root view decides about onboarding.
        windowController_ = std::make_unique<MainWindowController>(
            *coordinator_, tab.value_or(MainTab::connect), tab ? std::optional<bool>(false) : std::nullopt,
            [this, alive] {
                if (alive.lock()) mainWindowDidTearDown();
            },
            std::move(environment));
    }
    windowController_->showWindow();
    // Off screen there is nothing to bring forward.
    if (QGuiApplication::platformName() != "offscreen") {
        windowController_->window().raise();
        if (activate) windowController_->window().activateWindow();
    }
    coordinator_->refreshPreLoginStatus(true, false);
}

ViewServices TavlinAppDelegate::viewServices() const {
    return {activityLog_, pairingLinkCopier_};
}

void TavlinAppDelegate::mainWindowDidTearDown() {
    windowController_.reset();
}

}  // namespace tavlin
