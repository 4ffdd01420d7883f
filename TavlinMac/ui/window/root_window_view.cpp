#include "TavlinMac/ui/window/root_window_view.h"

#include <QPointer>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/state/main_tab_selection.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "platform/user_defaults.h"

namespace tavlin {

bool RootWindowView::onboardingGate(bool axTrusted, int deviceCount, bool onboardingCompleted) {
    return !axTrusted || (deviceCount == 0 && !onboardingCompleted);
}

RootWindowView::RootWindowView(MacAppCoordinator& coordinator, MainTab initialTab,
                               std::optional<bool> onboardingOverride, ViewServices services, QWidget* parent)
    : TransitionStack(coordinator.mainActor(), coordinator.clock(), parent),
      coordinator_(coordinator),
      services_(std::move(services)) {
    setMinimumSize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    MainWindowView::Options options;
    options.tab = initialTab;
    options.onRequestOnboarding = [this] { showOnboarding(); };
    main_ = new MainWindowView(coordinator_, std::move(options), services_, this);
    addWidget(main_);

    const auto& defaults = coordinator_.defaults();
    const bool completed = defaults && defaults->boolean(OnboardingView::completedKey).value_or(false);
    const auto& state = coordinator_.state();
    const bool gate = onboardingOverride.value_or(
        onboardingGate(state.axTrusted(), static_cast<int>(state.devices().size()), completed));
    if (gate)
        showOnboarding();
    else
        setCurrentWidget(main_);

    connect(&MainTabSelection::shared(), &MainTabSelection::selectMainTab, this, [this](const QString& raw) {
        if (auto tab = mainTabFromRaw(raw.toStdString())) showTab(*tab);
    });
}

bool RootWindowView::showsOnboarding() const {
    return onboarding_ && shownView() == onboarding_;
}

void RootWindowView::showOnboarding() {
    if (!onboarding_) {
        OnboardingView::Options options;
        options.onContinue = [this] { finishOnboarding(); };
        options.step = coordinator_.state().axTrusted() ? OnboardingView::Step::pair : OnboardingView::Step::permission;
        options.baselineDeviceCount = static_cast<int>(coordinator_.state().devices().size());
        options.pairingLinkCopier = services_.pairingLinkCopier;
        onboarding_ = new OnboardingView(coordinator_, std::move(options), this);
        addWidget(onboarding_);
    }
    switchTo(onboarding_, onboardingSeconds);
}

void RootWindowView::finishOnboarding() {
    if (const auto& defaults = coordinator_.defaults()) defaults->setBool(OnboardingView::completedKey, true);
    leaveOnboarding(onboardingSeconds);
}

void RootWindowView::leaveOnboarding(double seconds) {
    QPointer<OnboardingView> leaving = onboarding_;
    onboarding_ = nullptr;
    switchTo(main_, seconds, [this, leaving] {
        if (!leaving) return;
        // Its own button may have led here: it goes once control is back in the loop.
        removeWidget(leaving);
        leaving->hide();
        leaving->deleteLater();
    });
}

void RootWindowView::showTab(MainTab tab) {
    if (showsOnboarding() && coordinator_.defaults())
        coordinator_.defaults()->setBool(OnboardingView::completedKey, true);
    main_->selectTab(tab);
    leaveOnboarding(tabRequestSeconds);
}

}  // namespace tavlin
