#pragma once

#include <QStackedWidget>
#include <optional>

#include "TavlinMac/ui/main_tab.h"
#include "TavlinMac/ui/view_services.h"

namespace tavlin {

class MacAppCoordinator;
class MainWindowView;
class OnboardingView;

// The main window's root: onboarding or the pages. It follows the "TLSelectMainTab" notice, which
// switches to the named tab (leaving onboarding).
class RootWindowView final : public QStackedWidget {
  public:
    // onboardingOverride: none lets the view decide (onboarding on a first run, before any device is
    // paired); false shows the tab directly.
    RootWindowView(MacAppCoordinator& coordinator, MainTab initialTab, std::optional<bool> onboardingOverride,
                   ViewServices services = {}, QWidget* parent = nullptr);

    bool showsOnboarding() const;
    MainWindowView& mainView() const { return *main_; }

  private:
    void showTab(MainTab tab);

    MacAppCoordinator& coordinator_;
    MainWindowView* main_ = nullptr;
    OnboardingView* onboarding_ = nullptr;
};

}  // namespace tavlin
