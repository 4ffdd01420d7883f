#include "TavlinMac/ui/menu_bar_panel_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/coordinator_signals.h"
#include "TavlinMac/ui/localization_store.h"

namespace tavlin {

MenuBarPanelView::MenuBarPanelView(MacAppCoordinator& coordinator, ViewServices services, Callbacks callbacks)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint),
      coordinator_(coordinator),
      services_(std::move(services)),
      callbacks_(std::move(callbacks)) {
    setAttribute(Qt::WA_DeleteOnClose);
    const auto& l10n = LocalizationStore::shared();
    auto text = [&](const char* key) { return QString::fromStdString(l10n.localized(key)); };
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(text("app.name"), this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    auto* open = new QPushButton(text("panel.open_window"), this);
    auto* permission = new QPushButton(text("panel.action.authorize"), this);
    auto* quit = new QPushButton(text("panel.quit"), this);
    layout->addWidget(title);
    layout->addWidget(summary_);
    layout->addWidget(open);
    layout->addWidget(permission);
    layout->addWidget(quit);
    connect(open, &QPushButton::clicked, this, [this] {
        if (callbacks_.onOpenMainWindow) callbacks_.onOpenMainWindow(std::nullopt);
    });
    connect(permission, &QPushButton::clicked, this, [this] {
        if (callbacks_.onOpenPermission) callbacks_.onOpenPermission();
    });
    connect(quit, &QPushButton::clicked, this, [this] {
        if (callbacks_.onQuit) callbacks_.onQuit();
    });
    signals_ = new CoordinatorSignals(coordinator_, this);
    connect(signals_, &CoordinatorSignals::activeConnectionSummaryChanged, this, [this] { refresh(); });
    connect(signals_, &CoordinatorSignals::isRunningChanged, this, [this] { refresh(); });
    refresh();
    setMinimumWidth(280);
}

QString MenuBarPanelView::summaryText() const {
    return summary_->text();
}

void MenuBarPanelView::refresh() {
    summary_->setText(QString::fromStdString(coordinator_.state().activeConnectionSummary()));
}

void MenuBarPanelView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (callbacks_.onHidden) callbacks_.onHidden();
}

}  // namespace tavlin
