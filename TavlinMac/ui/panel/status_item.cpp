#include "TavlinMac/ui/panel/status_item.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/panel/menu_bar_panel_view.h"
#include "TavlinMac/ui/state/published_pipeline.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

QString text(const char* key) {
    return QString::fromStdString(LocalizationStore::shared().localized(key));
}

}  // namespace

bool StatusItem::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

StatusItem::StatusItem(MacAppCoordinator& coordinator, Actions actions, ViewServices services)
    : coordinator_(coordinator), actions_(std::move(actions)), services_(std::move(services)) {
    // The menu is not attached to the icon: the click handler pops it up, so a right click while the
    // panel is shown closes the panel first.
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        handleClick(reason, QGuiApplication::queryKeyboardModifiers());
    });
    rebuildContextMenu();
    refreshStatusItemAppearance();
    tray_.show();
    subscribe();
}

StatusItem::~StatusItem() {
    for (auto& unsubscribe : unsubscribers_) unsubscribe();
    if (panel_) delete panel_.data();
}

void StatusItem::subscribe() {
    const auto& s = coordinator_.state();
    auto appearanceAndTitles = [this] {
        refreshStatusItemAppearance();
        refreshMenuTitles();
    };
    auto appearance = [this] { refreshStatusItemAppearance(); };
    unsubscribers_.push_back(followDistinct(s.menuBarState, appearanceAndTitles));
    unsubscribers_.push_back(followDistinct(s.isRunning, appearanceAndTitles));
    unsubscribers_.push_back(followDistinct(s.axTrusted, appearance));
    unsubscribers_.push_back(followDistinct(s.wirelessMicActive, appearance));
    unsubscribers_.push_back(followDistinct(s.wirelessCameraStreaming, appearance));
    unsubscribers_.push_back(followDistinct(s.recentSensitiveActivity, appearance));
    unsubscribers_.push_back(followDistinct(s.devices, onlineDeviceKey, appearance));
    const auto& language = LocalizationStore::shared().languagePublished();
    const uint64_t id = language.subscribe([this](AppLanguage) {
        rebuildContextMenu();
        refreshStatusItemAppearance();
    });
    unsubscribers_.push_back([&language, id] { language.unsubscribe(id); });
}

void StatusItem::rebuildContextMenu() {
    auto menu = std::make_unique<QMenu>();
    QAction* open = menu->addAction(text("menu.open_window"), this, [this] { showMainWindow(); });
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    serviceItem_ = menu->addAction(text("menu.pause_service"), this, [this] { toggleService(); });
    menu->addSeparator();
    QAction* quit = menu->addAction(text("menu.quit"), this, [this] { quitApp(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    menu_ = std::move(menu);
    refreshMenuTitles();
}

void StatusItem::refreshMenuTitles() {
    if (!serviceItem_) return;
    serviceItem_->setText(
        text(coordinator_.state().isRunning() ? "menu.pause_service" : "menu.resume_service"));
}

void StatusItem::refreshStatusItemAppearance() {
    const auto& s = coordinator_.state();
    StatusAppearanceInput input;
    input.hasCoordinator = true;
    input.axTrusted = s.axTrusted();
    input.isRunning = s.isRunning();
    input.hasActiveTransport = s.activeTransport().has_value();
    input.devices = s.devices();
    input.wirelessMicActive = s.wirelessMicActive();
    input.wirelessCameraStreaming = s.wirelessCameraStreaming();
    input.recentSensitiveActivity = s.recentSensitiveActivity();
    appearance_ = statusAppearance(input);
    tray_.setIcon(statusIcon(appearance_));
    const std::string tooltip =
        appearance_.tooltipArgument
            ? LocalizationStore::staticFormat(appearance_.tooltipKey, {*appearance_.tooltipArgument})
            : LocalizationStore::shared().localized(appearance_.tooltipKey);
    tray_.setToolTip(QString::fromStdString(tooltip));
}

QPoint StatusItem::popupPosition() const {
    // Just below the icon; where the tray does not tell its geometry, at the pointer.
    const QRect icon = tray_.geometry();
    if (icon.isEmpty()) return QCursor::pos();
    return QPoint(icon.left(), icon.bottom() + 4);
}

void StatusItem::handleClick(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers) {
    const bool menuClick = reason == QSystemTrayIcon::Context ||
                           (reason == QSystemTrayIcon::Trigger && (modifiers & Qt::ControlModifier));
    if (menuClick) {
        closePanel();
        refreshMenuTitles();
        menu_->popup(popupPosition());
    } else if (reason == QSystemTrayIcon::Trigger) {
        togglePanel();
    }
}

void StatusItem::togglePanel() {
    if (panel_ && panel_->isVisible()) {
        closePanel();
        return;
    }
    if (actions_.markOwnWindowActive) actions_.markOwnWindowActive();
    // Each callback finds the item through a guard and does nothing once it is gone.
    QPointer<StatusItem> self(this);
    MenuBarPanelView::Callbacks callbacks;
    callbacks.onOpenMainWindow = [self](std::optional<MainTab> tab) {
        if (!self) return;
        self->closePanel();
        if (self->actions_.openMainWindow) self->actions_.openMainWindow(tab, true);
    };
    callbacks.onOpenPermission = [self] {
        if (!self) return;
        self->closePanel();
        // Input control is a fact of the session here, with nothing to ask the system for: the Privacy
        // page, which says what it takes, is all there is to show.
        if (self->actions_.openMainWindow) self->actions_.openMainWindow(MainTab::privacy, true);
    };
    callbacks.onQuit = [self] {
        if (!self) return;
        self->closePanel();
        self->quitApp();
    };
    callbacks.onHidden = [self] {
        if (self && self->actions_.markOwnWindowActive) self->actions_.markOwnWindowActive();
    };
    if (panel_) delete panel_.data();
    panel_ = new MenuBarPanelView(coordinator_, services_, std::move(callbacks));
    panel_->adjustSize();
    QPoint at = popupPosition();
    if (auto* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
    }
    panel_->move(at);
    panel_->show();
    panel_->activateWindow();
}

void StatusItem::closePanel() {
    if (panel_ && panel_->isVisible()) panel_->close();
}

void StatusItem::showMainWindow() {
    if (actions_.openMainWindow) actions_.openMainWindow(std::nullopt, true);
}

void StatusItem::toggleService() {
    if (coordinator_.state().isRunning()) {
        coordinator_.stop();
    } else {
        coordinator_.start();
    }
}

void StatusItem::quitApp() {
    if (actions_.quit) actions_.quit();
}

}  // namespace tavlin
