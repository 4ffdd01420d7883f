#include "TavlinMac/ui/window/main_window_view.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/components/tl_surfaces.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/pages/connect_page.h"
#include "TavlinMac/ui/pages/devices_page.h"
#include "TavlinMac/ui/pages/privacy_page.h"
#include "TavlinMac/ui/pages/settings_page.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_sidebar.h"

namespace tavlin {

namespace {

// A plain button whose look is its child (the beacon); presses on the child reach it.
class PlainButton final : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    void paintEvent(QPaintEvent*) override {}
};

// Counts the layout requests and queued calls delivered while it lives.
class LayoutWorkCounter final : public QObject {
  public:
    LayoutWorkCounter() { qApp->installEventFilter(this); }
    ~LayoutWorkCounter() override { qApp->removeEventFilter(this); }
    int take() { return std::exchange(count_, 0); }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::MetaCall) ++count_;
        return false;
    }

  private:
    int count_ = 0;
};

// A page and its widgets, parents before children; those of its pop-up windows stay out.
std::vector<QPointer<QWidget>> widgetsOf(QWidget* page) {
    std::vector<QPointer<QWidget>> out{page};
    for (auto* widget : page->findChildren<QWidget*>())
        if (widget->window() == page->window()) out.emplace_back(widget);
    return out;
}

// Puts a new page into `place` and shows it with its first frame already the settled one. Left to
// the layout's queued show, a page's nested layouts settle one level per pass of the loop (an
// activated layout asks its parent's again through a posted request, a scroll area decides on its
// bars through a queued call) and a paint in between draws rows on top of each other and empty cards.
void showSettled(QWidget* page, QLayout* place) {
    page->hide();
    place->addWidget(page);
    // Polished first, so fonts and margins are final; then every layout is activated from the
    // innermost out, so none is left to ask its parent again; showing then hands each widget its
    // size from the outermost in.
    page->ensurePolished();
    const auto built = widgetsOf(page);
    for (auto it = built.crbegin(); it != built.crend(); ++it)
        if (QLayout* layout = (*it)->layout()) layout->activate();
    place->activate();
    page->show();
    if (!page->isVisible()) return;  // the window's own show lays it out

    // What showing left queued for the page (its scroll areas' bars, the layouts of widgets resized
    // with them) is delivered now, round after round until one delivers nothing; bounded against a
    // widget that never settles. The widgets are looked up again each round: showing a page may
    // refresh it.
    LayoutWorkCounter delivered;
    for (int round = 0; round < 16; ++round) {
        for (const auto& widget : widgetsOf(page)) {
            if (widget && qobject_cast<QAbstractScrollArea*>(widget))
                QCoreApplication::sendPostedEvents(widget, QEvent::MetaCall);
            if (widget) QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
        }
        if (delivered.take() == 0) break;
    }
}

}  // namespace

MainWindowView::MainWindowView(MacAppCoordinator& coordinator, Options options, ViewServices services,
                               QWidget* parent)
    : QWidget(parent),
      coordinator_(coordinator),
      options_(std::move(options)),
      services_(std::move(services)),
      chrome_(std::make_unique<WindowChromeModel>(coordinator.state(), *coordinator.mainActor())),
      selected_(options_.tab) {
    if (!services_.activityLog) services_.activityLog = std::make_shared<SensitiveActivityLog>(coordinator_);
    setMinimumSize(minimumWidth, minimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = buildSidebar();
    row->addWidget(sidebar_);
    detail_ = new TLWindowBackdrop(this);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detail_, 1);
    buildPage();

    auto sidebar = std::function<void()>([this] { refreshSidebar(); });
    // The beacon's title is in the language too; it is made again only for that and for its kind.
    subscriptions_.emplace_back(LocalizationStore::shared().languagePublished().follow([this] {
        refreshSidebar();
        refreshBeacon();
    }));
    subscriptions_.emplace_back(followDistinct(chrome_->axTrusted, sidebar));
    subscriptions_.emplace_back(followDistinct(chrome_->isRunning, sidebar));
    subscriptions_.emplace_back(followDistinct(chrome_->deviceCount, sidebar));
    subscriptions_.emplace_back(followDistinct(chrome_->hasOnlineDevice, sidebar));
    subscriptions_.emplace_back(
        followDistinct(services_.activityLog->activeKind, std::function<void()>([this] { refreshBeacon(); })));
}

MainWindowView::~MainWindowView() {
    subscriptions_.clear();
}

QWidget* MainWindowView::buildSidebar() {
    auto* sidebar = new TLSidebarBackdrop(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(12, 42, 12, 16);
    column->setSpacing(4);

    auto* header = new QWidget(sidebar);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 16);
    headerRow->setSpacing(10);
    headerRow->addWidget(new TLAppIcon(26, header));
    appName_ = new QLabel(header);
    appName_->setFont(TLFont::headline());
    QPalette palette = appName_->palette();
    palette.setColor(QPalette::WindowText, TLColor::textPrimary());
    appName_->setPalette(palette);
    headerRow->addWidget(appName_, 1);
    column->addWidget(header);

    for (MainTab tab : allMainTabs) {
        auto* button = new SidebarTabButton(tab, sidebar);
        QObject::connect(button, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        column->addWidget(button);
        buttons_.push_back(button);
    }
    column->addSpacing(12);
    column->addStretch(1);

    beaconButton_ = new PlainButton(sidebar);
    beaconButton_->setCursor(Qt::PointingHandCursor);
    beaconLayout_ = new QVBoxLayout(beaconButton_);
    beaconLayout_->setContentsMargins(0, 0, 0, 6);
    QObject::connect(beaconButton_, &QAbstractButton::clicked, this, [this] { selectTab(MainTab::privacy); });
    column->addWidget(beaconButton_);
    pill_ = new SidebarStatusPill(sidebar);
    column->addWidget(pill_);
    return sidebar;
}

void MainWindowView::refreshSidebar() {
    appName_->setText(textOf("app.name"));
    refreshTabButtons();
    const bool trusted = trustedForSidebar();
    bool online = chrome_->hasOnlineDevice();
    if (options_.snapshotDevicesOverride)
        online = std::any_of(options_.snapshotDevicesOverride->begin(), options_.snapshotDevicesOverride->end(),
                             [](const MacPairedDevice& device) { return device.isOnline; });
    const auto status = sidebarStatus(trusted, chrome_->isRunning(), online);
    pill_->setStatus(textOf(status.key), status.light);
}

bool MainWindowView::trustedForSidebar() const {
    return options_.snapshotTrustedOverride.value_or(chrome_->axTrusted());
}

void MainWindowView::refreshTabButtons() {
    const bool trusted = trustedForSidebar();
    const int deviceCount =
        options_.snapshotDevicesOverride ? static_cast<int>(options_.snapshotDevicesOverride->size()) : chrome_->deviceCount();
    for (auto* button : buttons_) {
        const MainTab tab = button->tab();
        button->setState(textOf(titleKey(tab)), tab == selected_, tab == MainTab::devices ? deviceCount : 0,
                         tab == MainTab::privacy && !trusted);
    }
}

void MainWindowView::refreshBeacon() {
    if (beacon_) {
        beacon_->hide();
        beacon_->deleteLater();
        beacon_ = nullptr;
    }
    const auto kind = services_.activityLog->activeKind();
    beaconButton_->setVisible(kind.has_value());
    if (!kind) return;
    beacon_ = new TLPrivacyBeacon(tint(*kind), std::string(symbolName(*kind)),
                                  LocalizationStore::shared().localized(titleKey(*kind)), std::nullopt, true,
                                  beaconButton_);
    // Presses go through to the button.
    beacon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    beaconLayout_->addWidget(beacon_);
}

void MainWindowView::selectTab(MainTab tab) {
    if (options_.tabIsConstant || tab == selected_) return;
    selected_ = tab;
    buildPage();
    // Only the selection changed in the sidebar: the status and the beacon follow their own values.
    refreshTabButtons();
}

void MainWindowView::buildPage() {
    if (page_) {
        // The switch may come from a button of the old page: it goes once control is back in the loop.
        page_->hide();
        detail_->layout()->removeWidget(page_);
        page_->deleteLater();
        page_ = nullptr;
    }
    switch (selected_) {
        case MainTab::connect:
            page_ = new ConnectPageView(coordinator_, options_.onRequestOnboarding, options_.snapshotTrustedOverride,
                                        services_.pairingLinkCopier, detail_);
            break;
        case MainTab::devices:
            page_ = new DevicesPageView(coordinator_, options_.snapshotDevicesOverride,
                                        [this] { selectTab(MainTab::connect); }, detail_);
            break;
        case MainTab::privacy:
            page_ = new PrivacyPageView(coordinator_, services_.activityLog, options_.snapshotTrustedOverride, detail_);
            break;
        case MainTab::settings: {
            SettingsPageView::Options settings;
            settings.advancedExpanded = options_.snapshotExpandAdvanced;
            page_ = new SettingsPageView(coordinator_, settings, detail_);
            break;
        }
    }
    showSettled(page_, detail_->layout());
}

ConnectPageView* MainWindowView::connectPage() const {
    return selected_ == MainTab::connect ? static_cast<ConnectPageView*>(page_) : nullptr;
}

DevicesPageView* MainWindowView::devicesPage() const {
    return selected_ == MainTab::devices ? static_cast<DevicesPageView*>(page_) : nullptr;
}

PrivacyPageView* MainWindowView::privacyPage() const {
    return selected_ == MainTab::privacy ? static_cast<PrivacyPageView*>(page_) : nullptr;
}

SettingsPageView* MainWindowView::settingsPage() const {
    return selected_ == MainTab::settings ? static_cast<SettingsPageView*>(page_) : nullptr;
}

}  // namespace tavlin
