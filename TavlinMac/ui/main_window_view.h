#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/ui/main_tab.h"
#include "TavlinMac/ui/view_services.h"

class QLabel;
class QTabWidget;

namespace tavlin {

class CoordinatorSignals;
class ConnectPageView;
class DevicesPageView;
class MacAppCoordinator;

// The sidebar-and-page view: one page per tab. Connect and Devices are their pages; Privacy and
// Settings show the permission state and a title as text until their pages exist.
class MainWindowView final : public QWidget {
  public:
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
    MainTab selectedTab() const;
    const ViewServices& services() const { return services_; }
    ConnectPageView& connectPage() const { return *connectPage_; }
    DevicesPageView& devicesPage() const { return *devicesPage_; }
    QString privacyPageText() const;

  private:
    void refreshPrivacyPage();
    // Page titles follow the language.
    void retitle();

    MacAppCoordinator& coordinator_;
    Options options_;
    ViewServices services_;
    CoordinatorSignals* signals_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    ConnectPageView* connectPage_ = nullptr;
    DevicesPageView* devicesPage_ = nullptr;
    QLabel* privacyText_ = nullptr;
    QLabel* settingsText_ = nullptr;
};

}  // namespace tavlin
