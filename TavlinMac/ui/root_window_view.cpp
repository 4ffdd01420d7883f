#include "TavlinMac/ui/root_window_view.h"

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/main_tab_selection.h"
#include "TavlinMac/ui/main_window_view.h"
#include "TavlinMac/ui/onboarding_view.h"

namespace tavlin {

RootWindowView::RootWindowView(MacAppCoordinator& coordinator, MainTab initialTab,
                               std::optional<bool> onboardingOverride, ViewServices services, QWidget* parent)
    : QStackedWidget(parent), coordinator_(coordinator) {
    MainWindowView::Options options;
    options.tab = initialTab;
    options.onRequestOnboarding = [this] {
        if (onboarding_) setCurrentWidget(onboarding_);
    };
    main_ = new MainWindowView(coordinator_, std::move(options), std::move(services), this);
    addWidget(main_);
    OnboardingView::Options onboarding;
    onboarding.onContinue = [this] { setCurrentWidget(main_); };
    onboarding_ = new OnboardingView(coordinator_, std::move(onboarding), this);
    addWidget(onboarding_);
    const bool firstRun = coordinator_.state().devices().empty();
    setCurrentWidget(onboardingOverride.value_or(firstRun) ? static_cast<QWidget*>(onboarding_) : main_);

    connect(&MainTabSelection::shared(), &MainTabSelection::selectMainTab, this, [this](const QString& raw) {
        if (auto tab = mainTabFromRaw(raw.toStdString())) showTab(*tab);
    });
}

bool RootWindowView::showsOnboarding() const {
    return currentWidget() == onboarding_;
}

void RootWindowView::showTab(MainTab tab) {
    main_->selectTab(tab);
    setCurrentWidget(main_);
}

}  // namespace tavlin
