#include "TavlinMac/ui/main_window_view.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/connect_page.h"
#include "TavlinMac/ui/coordinator_signals.h"
#include "TavlinMac/ui/devices_page.h"
#include "TavlinMac/ui/localization_store.h"
#include "TavlinMac/ui/sensitive_activity_log.h"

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
    connectPage_ = new ConnectPageView(coordinator_, options_.onRequestOnboarding, options_.snapshotTrustedOverride,
                                       services_.pairingLinkCopier, tabs_);
    devicesPage_ = new DevicesPageView(coordinator_, options_.snapshotDevicesOverride,
                                       [this] { tabs_->setCurrentIndex(static_cast<int>(MainTab::connect)); }, tabs_);
    privacyText_ = page(tabs_);
    settingsText_ = page(tabs_);
    tabs_->addTab(connectPage_, {});
    tabs_->addTab(devicesPage_, {});
    tabs_->addTab(privacyText_, {});
    tabs_->addTab(settingsText_, {});
    tabs_->setCurrentIndex(static_cast<int>(options_.tab));
    if (options_.tabIsConstant) tabs_->tabBar()->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    signals_ = new CoordinatorSignals(coordinator_, this);
    connect(signals_, &CoordinatorSignals::axTrustedChanged, this, [this] { refreshPrivacyPage(); });
    retitle();
}

MainWindowView::~MainWindowView() = default;

void MainWindowView::retitle() {
    for (auto tab : allMainTabs) tabs_->setTabText(static_cast<int>(tab), text(std::string(titleKey(tab))));
    settingsText_->setText(text("settings.title"));
    refreshPrivacyPage();
}

void MainWindowView::selectTab(MainTab tab) {
    if (options_.tabIsConstant) return;
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

MainTab MainWindowView::selectedTab() const {
    return static_cast<MainTab>(tabs_->currentIndex());
}

QString MainWindowView::privacyPageText() const {
    return privacyText_->text();
}

void MainWindowView::refreshPrivacyPage() {
    const bool trusted = options_.snapshotTrustedOverride.value_or(coordinator_.state().axTrusted());
    privacyText_->setText(
        text(trusted ? "onboarding.permission.granted_title" : "connect.banner.permission.title"));
}

}  // namespace tavlin
