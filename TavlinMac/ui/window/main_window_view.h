#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/ui/state/main_tab.h"
#include "TavlinMac/ui/state/published_pipeline.h"
#include "TavlinMac/ui/state/view_services.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tavlin {

class ConnectPageView;
class DevicesPageView;
class MacAppCoordinator;
class PrivacyPageView;
class SettingsPageView;
class SidebarStatusPill;
class SidebarTabButton;
class WindowChromeModel;

// The sidebar-and-page view: a 196-wide sidebar (the tabs with the device count and the attention
// dot, the live-activity beacon, the status pill) beside the selected tab's page, which is built anew
// on every switch.
class MainWindowView final : public QWidget {
  public:
    static constexpr int sidebarWidth = 196;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 520;

    struct Options {
        MainTab tab = MainTab::connect;
        // The tab stays as given (page snapshots): the user cannot switch.
        bool tabIsConstant = false;
        std::function<void()> onRequestOnboarding;
        // Drawn as if input control were allowed (or not) whatever the coordinator says.
        std::optional<bool> snapshotTrustedOverride;
        // Shown instead of the coordinator's devices.
        std::optional<std::vector<MacPairedDevice>> snapshotDevicesOverride;
        bool snapshotExpandAdvanced = false;
    };

    // Without a log in `services` the view makes its own from the coordinator.
    MainWindowView(MacAppCoordinator& coordinator, Options options, ViewServices services = {},
                   QWidget* parent = nullptr);
    ~MainWindowView() override;

    void selectTab(MainTab tab);
    MainTab selectedTab() const { return selected_; }
    const ViewServices& services() const { return services_; }

    // The page on screen; the typed ones are null while another tab is selected.
    QWidget* currentPage() const { return page_; }
    ConnectPageView* connectPage() const;
    DevicesPageView* devicesPage() const;
    PrivacyPageView* privacyPage() const;
    SettingsPageView* settingsPage() const;

    // For tests and snapshots.
    QWidget* sidebar() const { return sidebar_; }
    SidebarTabButton* tabButton(MainTab tab) const { return buttons_[static_cast<size_t>(tab)]; }
    SidebarStatusPill* statusPill() const { return pill_; }
    // The live-activity beacon's button; hidden while nothing is live.
    QAbstractButton* activityBeacon() const { return beaconButton_; }

  private:
    QWidget* buildSidebar();
    void buildPage();
    void refreshSidebar();
    void refreshTabButtons();
    bool trustedForSidebar() const;
    void refreshBeacon();

    MacAppCoordinator& coordinator_;
    Options options_;
    ViewServices services_;
    std::unique_ptr<WindowChromeModel> chrome_;
    MainTab selected_;
    QWidget* sidebar_ = nullptr;
    QLabel* appName_ = nullptr;
    std::vector<SidebarTabButton*> buttons_;
    QAbstractButton* beaconButton_ = nullptr;
    QVBoxLayout* beaconLayout_ = nullptr;
    QWidget* beacon_ = nullptr;
    SidebarStatusPill* pill_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* page_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
