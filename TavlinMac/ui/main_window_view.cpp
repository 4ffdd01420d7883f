#include "TavlinMac/ui/main_window_view.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/coordinator_signals.h"
#include "TavlinMac/ui/localization_store.h"
#include "TavlinMac/ui/sensitive_activity_log.h"
#include "kit/wire_enums.h"

namespace tavlin {

namespace {

QString text(const std::string& key) {
    return QString::fromStdString(LocalizationStore::shared().localized(key));
}

QLabel* page(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

std::string deviceLine(const MacPairedDevice& device) {
    const auto& l10n = LocalizationStore::shared();
    std::string line = device.name + "  ·  " +
                       l10n.localized(device.isOnline ? "devices.badge.online" : "devices.badge.offline");
    if (device.lastTransport) line += "  ·  " + std::string(rawValue(*device.lastTransport));
    return line;
}

}  // namespace

MainWindowView::MainWindowView(MacAppCoordinator& coordinator, Options options, ViewServices services,
                               QWidget* parent)
    : QWidget(parent),
      coordinator_(coordinator),
      options_(std::move(options)),
      services_(std::move(services)) {
    if (!services_.activityLog) services_.activityLog = std::make_shared<SensitiveActivityLog>(coordinator_);
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::West);
    connectText_ = page(tabs_);
    devicesText_ = page(tabs_);
    privacyText_ = page(tabs_);
    settingsText_ = page(tabs_);
    tabs_->addTab(connectText_, {});
    tabs_->addTab(devicesText_, {});
    tabs_->addTab(privacyText_, {});
    tabs_->addTab(settingsText_, {});
    tabs_->setCurrentIndex(static_cast<int>(options_.tab));
    if (options_.tabIsConstant) tabs_->tabBar()->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    signals_ = new CoordinatorSignals(coordinator_, this);
    connect(signals_, &CoordinatorSignals::pairURIChanged, this, [this] { refreshConnectPage(); });
    connect(signals_, &CoordinatorSignals::activeConnectionSummaryChanged, this,
            [this] { refreshConnectPage(); });
    connect(signals_, &CoordinatorSignals::devicesChanged, this, [this] { refreshDevicesPage(); });
    connect(signals_, &CoordinatorSignals::axTrustedChanged, this, [this] { refreshPrivacyPage(); });
    retitle();
}

MainWindowView::~MainWindowView() = default;

void MainWindowView::retitle() {
    tabs_->setTabText(0, text("nav.connect"));
    tabs_->setTabText(1, text("nav.devices"));
    tabs_->setTabText(2, text("nav.privacy"));
    tabs_->setTabText(3, text("nav.settings"));
    settingsText_->setText(text("settings.title"));
    refreshConnectPage();
    refreshDevicesPage();
    refreshPrivacyPage();
}

void MainWindowView::selectTab(MainTab tab) {
    if (options_.tabIsConstant) return;
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

MainTab MainWindowView::selectedTab() const {
    return static_cast<MainTab>(tabs_->currentIndex());
}

QString MainWindowView::connectPageText() const {
    return connectText_->text();
}

QString MainWindowView::devicesPageText() const {
    return devicesText_->text();
}

QString MainWindowView::privacyPageText() const {
    return privacyText_->text();
}

void MainWindowView::refreshConnectPage() {
    const auto& s = coordinator_.state();
    std::string content = s.activeConnectionSummary();
    if (s.pairURI()) content += "\n\n" + *s.pairURI();
    connectText_->setText(QString::fromStdString(content));
}

void MainWindowView::refreshDevicesPage() {
    const auto& devices =
        options_.snapshotDevicesOverride ? *options_.snapshotDevicesOverride : coordinator_.state().devices();
    std::string content;
    for (const auto& device : devices) content += deviceLine(device) + "\n";
    devicesText_->setText(content.empty() ? text("devices.empty.title") : QString::fromStdString(content));
}

void MainWindowView::refreshPrivacyPage() {
    const bool trusted = options_.snapshotTrustedOverride.value_or(coordinator_.state().axTrusted());
    privacyText_->setText(
        text(trusted ? "onboarding.permission.granted_title" : "connect.banner.permission.title"));
}

}  // namespace tavlin
