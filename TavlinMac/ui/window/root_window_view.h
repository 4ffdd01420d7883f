#pragma once

#include <optional>

#include "TavlinMac/ui/components/view_transitions.h"
#include "TavlinMac/ui/state/main_tab.h"
#include "TavlinMac/ui/state/view_services.h"

namespace tavlin {

class MacAppCoordinator;
class MainWindowView;
class OnboardingView;

// The main window's root: the onboarding or the pages, at least 760 × 520. The gate is decided once,
// when the root is made; the "TLSelectMainTab" notice ends the onboarding (counting it as completed)
// and shows the named tab. The two cross-fade into each other.
class RootWindowView final : public TransitionStack {
  public:
    // The cross-fades: finishing or showing the onboarding, and a tab asked for by the notice.
    static constexpr double onboardingSeconds = 0.22;
    static constexpr double tabRequestSeconds = 0.18;

    // The gate without an override: the onboarding when input control is not allowed, or when no
    // phone is paired and the onboarding was never completed.
    static bool onboardingGate(bool axTrusted, int deviceCount, bool onboardingCompleted);

    // onboardingOverride: none lets the gate decide; false (a window opened on a tab) shows the pages.
    RootWindowView(MacAppCoordinator& coordinator, MainTab initialTab, std::optional<bool> onboardingOverride,
                   ViewServices services = {}, QWidget* parent = nullptr);

    // What is shown, or being switched to.
    bool showsOnboarding() const;
    MainWindowView& mainView() const { return *main_; }
    // Null while the pages are shown or being switched to.
    OnboardingView* onboarding() const { return onboarding_; }

    // Stores the completion and shows the pages.
    void finishOnboarding();
    // Shows the onboarding again, without touching the stored completion.
    void showOnboarding();

  private:
    void showTab(MainTab tab);
    // Shows the pages; the onboarding, if any, goes once it has faded out.
    void leaveOnboarding(double seconds);

    MacAppCoordinator& coordinator_;
    ViewServices services_;
    MainWindowView* main_ = nullptr;
    OnboardingView* onboarding_ = nullptr;
};

}  // namespace tavlin
