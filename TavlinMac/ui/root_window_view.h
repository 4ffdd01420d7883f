#pragma once

#include <QStackedWidget>
#include <optional>

#include "TavlinMac/ui/main_tab.h"
#include "TavlinMac/ui/view_services.h"

namespace tavlin {

class MacAppCoordinator;
class MainWindowView;
class OnboardingView;

// The main window's root: the onboarding or the pages, at least 760 × 520. The gate is decided once,
// when the root is made; the "TLSelectMainTab" notice ends the onboarding (counting it as completed)
// and shows the named tab.
class RootWindowView final : public QStackedWidget {
  public:
    // The gate without an override: the onboarding when input control is not allowed, or when no
    // phone is paired and the onboarding was never completed.
    static bool onboardingGate(bool axTrusted, int deviceCount, bool onboardingCompleted);

    // onboardingOverride: none lets the gate decide; false (a window opened on a tab) shows the pages.
    RootWindowView(MacAppCoordinator& coordinator, MainTab initialTab, std::optional<bool> onboardingOverride,
                   ViewServices services = {}, QWidget* parent = nullptr);

    bool showsOnboarding() const;
    MainWindowView& mainView() const { return *main_; }
    // Null while the pages are shown.
    OnboardingView* onboarding() const { return onboarding_; }

    // Stores the completion and shows the pages.
    void finishOnboarding();
    // Shows the onboarding again, without touching the stored completion.
    void showOnboarding();

  private:
    void showTab(MainTab tab);

    MacAppCoordinator& coordinator_;
    ViewServices services_;
    MainWindowView* main_ = nullptr;
    OnboardingView* onboarding_ = nullptr;
};

}  // namespace tavlin
