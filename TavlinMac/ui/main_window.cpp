#include "TavlinMac/ui/main_window.h"

#include <QLabel>
#include <QTabWidget>

#include "TavlinMac/shell/coordinator_signals.h"
#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/localization_store.h"

namespace tavlin {

namespace {

QLabel* placeholder(const std::string& key) {
    auto* label = new QLabel(QString::fromStdString(LocalizationStore::shared().localized(key)));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

MainWindow::MainWindow(MacAppCoordinator& coordinator) : coordinator_(coordinator) {
    const auto& l10n = LocalizationStore::shared();
    setWindowTitle(QString::fromStdString(l10n.localized("app.name")));
    resize(720, 480);
    tabs_ = new QTabWidget(this);
    connectText_ = placeholder("connect.title");
    devicesText_ = placeholder("devices.title");
    tabs_->addTab(connectText_, QString::fromStdString(l10n.localized("tab.connect")));
    tabs_->addTab(devicesText_, QString::fromStdString(l10n.localized("tab.devices")));
    tabs_->addTab(placeholder("privacy.title"), QString::fromStdString(l10n.localized("tab.privacy")));
    tabs_->addTab(placeholder("settings.title"), QString::fromStdString(l10n.localized("tab.settings")));
    setCentralWidget(tabs_);

    signals_ = new CoordinatorSignals(coordinator_, this);
    connect(signals_, &CoordinatorSignals::pairURIChanged, this, [this] { refreshConnectPage(); });
    connect(signals_, &CoordinatorSignals::activeConnectionSummaryChanged, this,
            [this] { refreshConnectPage(); });
    connect(signals_, &CoordinatorSignals::devicesChanged, this, [this] { refreshDevicesPage(); });
    refreshConnectPage();
    refreshDevicesPage();
}

MainWindow::~MainWindow() = default;

void MainWindow::selectTab(MainTab tab) {
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

MainTab MainWindow::selectedTab() const {
    return static_cast<MainTab>(tabs_->currentIndex());
}

QString MainWindow::connectPageText() const {
    return connectText_->text();
}

void MainWindow::refreshConnectPage() {
    const auto& s = coordinator_.state();
    std::string text = s.activeConnectionSummary();
    if (s.pairURI()) text += "\n\n" + *s.pairURI();
    connectText_->setText(QString::fromStdString(text));
}

void MainWindow::refreshDevicesPage() {
    std::string text;
    for (const auto& device : coordinator_.state().devices()) {
        text += device.name + (device.isOnline ? "  ●" : "") + "\n";
    }
    devicesText_->setText(
        QString::fromStdString(text.empty() ? LocalizationStore::shared().localized("devices.empty") : text));
}

}  // namespace tavlin
