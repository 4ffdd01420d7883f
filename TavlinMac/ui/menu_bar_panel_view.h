#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "TavlinMac/ui/main_tab.h"
#include "TavlinMac/ui/view_services.h"

class QLabel;

namespace tavlin {

class MacAppCoordinator;
class CoordinatorSignals;

// The status item's panel: the service's state at a glance and the way to the window, to the
// permission flow and out. A frameless pop-up that closes when the user clicks elsewhere.
class MenuBarPanelView final : public QWidget {
  public:
    struct Callbacks {
        std::function<void(std::optional<MainTab>)> onOpenMainWindow;
        std::function<void()> onOpenPermission;
        std::function<void()> onQuit;
        // The panel went away, however it was closed.
        std::function<void()> onHidden;
    };

    MenuBarPanelView(MacAppCoordinator& coordinator, ViewServices services, Callbacks callbacks);

    QString summaryText() const;

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();

    MacAppCoordinator& coordinator_;
    ViewServices services_;
    Callbacks callbacks_;
    CoordinatorSignals* signals_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace tavlin
