#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TavlinMac/ui/design/status_appearance.h"
#include "TavlinMac/ui/panel/menu_bar_panel_view.h"
#include "TavlinMac/ui/state/main_tab.h"
#include "TavlinMac/ui/state/view_services.h"

class QAction;
class QMenu;

namespace tavlin {

class MacAppCoordinator;

// The program's item in the system tray: an icon and tooltip that summarise the service, a context
// menu (open, pause or resume, quit) on a right or Control click, and the panel on a left click.
// It follows the coordinator's published state and the language by itself. Main thread.
class StatusItem final : public QObject {
  public:
    struct Actions {
        std::function<void(std::optional<MainTab>, bool activate)> openMainWindow;
        std::function<void()> quit;
        std::function<void()> markOwnWindowActive;
    };

    // Whether a tray host runs: without one there is no status item.
    static bool available();

    // Installs the icon, the menu and the subscriptions.
    StatusItem(MacAppCoordinator& coordinator, Actions actions, ViewServices services);
    ~StatusItem() override;

    QSystemTrayIcon& trayIcon() { return tray_; }
    QMenu* contextMenu() const { return menu_.get(); }
    QAction* serviceItem() const { return serviceItem_; }
    const StatusAppearance& appearance() const { return appearance_; }
    MenuBarPanelView* panel() const { return panel_; }

    void rebuildContextMenu();
    void refreshMenuTitles();
    void refreshStatusItemAppearance();
    // A click on the icon: the menu for a right or Control click, else the panel.
    void handleClick(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers);
    void togglePanel();
    void closePanel();

    // The menu's actions.
    void showMainWindow();
    void toggleService();
    void quitApp();

  private:
    QPoint popupPosition() const;
    void subscribe();

    MacAppCoordinator& coordinator_;
    Actions actions_;
    ViewServices services_;
    QSystemTrayIcon tray_;
    std::unique_ptr<QMenu> menu_;
    QAction* serviceItem_ = nullptr;
    QPointer<MenuBarPanelView> panel_;
    StatusAppearance appearance_;
    std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace tavlin
