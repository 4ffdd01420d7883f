#include "TavlinMac/ui/pages/devices_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/alert_presenter.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

const char* transportSymbol(CVTransportKind kind) {
    switch (kind) {
        case CVTransportKind::usb:
            return "cable.connector";
        case CVTransportKind::awdl:
            return "dot.radiowaves.left.and.right";
        case CVTransportKind::lan:
            return "wifi";
        case CVTransportKind::relay:
            break;
    }
    return "network";
}

}  // namespace

DevicesPageView::DevicesPageView(MacAppCoordinator& coordinator,
                                 std::optional<std::vector<MacPairedDevice>> devicesOverride,
                                 std::function<void()> onNavigateToConnect, QWidget* parent)
    : QScrollArea(parent),
      coordinator_(coordinator),
      devicesOverride_(std::move(devicesOverride)),
      onNavigateToConnect_(std::move(onNavigateToConnect)),
      model_(std::make_unique<DevicesListModel>(coordinator.state(), *coordinator.mainActor())) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar only when there is something to scroll.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page is built again for other devices and a new language; both are followed before the
    // first build, so what they hand over on subscribing does not build it three times.
    subscriptions_.emplace_back(model_->devices.follow([this] {
        if (widget() && !devicesOverride_) build();
    }));
    subscriptions_.emplace_back(followDistinct(LocalizationStore::shared().languagePublished(), [this] {
        if (widget()) build();
    }));
    build();
}

DevicesPageView::~DevicesPageView() {
    subscriptions_.clear();
    // An alert still open answers nothing once the page is gone.
    if (alert_) alert_->close();
    delete takeWidget();
}

const std::vector<MacPairedDevice>& DevicesPageView::devices() const {
    return devicesOverride_ ? *devicesOverride_ : model_->devices();
}

std::string DevicesPageView::metaLine(const MacPairedDevice& device, double now) {
    const auto& l10n = LocalizationStore::shared();
    const QLocale locale = l10n.locale();
    return l10n.format("devices.meta.paired", {TLFormat::mediumDate(device.boundAt, locale)}) + " · " +
           l10n.format("devices.meta.last_seen", {TLFormat::relativeTime(device.lastSeen, now, locale)});
}

void DevicesPageView::build() {
    cards_.clear();
    empty_ = nullptr;
    emptyButton_ = nullptr;
    delete takeWidget();

    auto* content = new QWidget;
    auto* stack = pageColumn(content, 20);
    QWidget* holder = stack->parentWidget();

    auto* header = column(4);
    auto* title = textLabel(textOf("devices.title"), TLFont::title(), TLColor::textPrimary(), holder);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addWidget(textLabel(textOf("devices.subtitle"), TLFont::caption(), TLColor::textSecondary(), holder));
    stack->addLayout(header);

    if (devices().empty()) {
        stack->addWidget(buildEmptyState());
    } else {
        auto* list = column(12);
        for (const auto& device : devices()) list->addWidget(buildCard(device));
        stack->addLayout(list);
    }
    stack->addStretch(1);
    setWidget(content);
}

QWidget* DevicesPageView::buildCard(const MacPairedDevice& device) {
    Card drawn;
    auto* card = new TLCard(16, 14);
    drawn.card = card;
    auto* line = row(14);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(line);
    const QColor green = TLColor::success();
    line->addWidget(new SymbolPlate("iphone", device.isOnline ? withOpacity(green, 0.12) : TLColor::hairline(),
                                    device.isOnline ? green : TLColor::textSecondary(), 40, 18, 10, card));

    auto* texts = column(5);
    auto* top = row(8);
    drawn.name = textLabel(QString::fromStdString(device.name), TLFont::headline(), TLColor::textPrimary(), card, true);
    top->addWidget(drawn.name, 1);
    const auto& l10n = LocalizationStore::shared();
    auto* status = device.isOnline
                       ? new TLPillBadge(textOf("devices.badge.online"), std::nullopt, green, green,
                                         withOpacity(green, 0.14), card)
                       : new TLPillBadge(textOf("devices.badge.offline"), std::nullopt, TLColor::textTertiary(),
                                         TLColor::textTertiary(), TLColor::hairline(), card);
    drawn.statusBadge = status;
    top->addWidget(status);
    if (device.lastTransport) {
        auto* transport = new TLPillBadge(QString::fromStdString(TLFormat::transportLabel(*device.lastTransport, l10n)),
                                          std::string(transportSymbol(*device.lastTransport)), std::nullopt,
                                          TLColor::accent(), TLColor::accentSoft(), card);
        drawn.transportBadge = transport;
        top->addWidget(transport);
    }
    texts->addLayout(top);
    drawn.meta = textLabel(QString::fromStdString(metaLine(device, coordinator_.clock()->now())), TLFont::small(),
                           TLColor::textTertiary(), card, true);
    texts->addWidget(drawn.meta);
    line->addLayout(texts, 1);
    line->addSpacing(8);

    auto* menuButton = new QToolButton(card);
    menuButton->setAccessibleName(textOf("devices.button.remove"));
    menuButton->setAutoRaise(true);
    menuButton->setFixedSize(30, 30);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; background: %1; }"
                                             "QToolButton::menu-indicator { image: none; width: 0; }")
                                  .arg(TLColor::hairline().name(QColor::HexArgb)));
    menuButton->setIcon(QIcon(tintedSymbol("ellipsis", TLColor::textSecondary(), 13, devicePixelRatioF())));
    auto* menu = new QMenu(menuButton);
    QAction* remove =
        menu->addAction(QIcon(tintedSymbol("trash", TLColor::danger(), 13, devicePixelRatioF())), textOf("devices.button.remove"));
    const MacPairedDevice copy = device;
    connect(remove, &QAction::triggered, this, [this, copy] { requestRemoval(copy); });
    menuButton->setMenu(menu);
    drawn.menu = menuButton;
    line->addWidget(menuButton, 0, Qt::AlignVCenter);
    cards_.push_back(drawn);
    return card;
}

QWidget* DevicesPageView::buildEmptyState() {
    auto* card = new TLCard(16, 32);
    auto* stack = column(14);
    stack->setContentsMargins(0, 12, 0, 12);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(stack);
    stack->addWidget(new SymbolPlate("iphone", TLColor::accentSoft(), TLColor::accent(), 56, 24, std::nullopt, card), 0,
                     Qt::AlignHCenter);
    auto* texts = column(6);
    auto* title = textLabel(textOf("devices.empty.title"), TLFont::headline(), TLColor::textPrimary(), card);
    title->setAlignment(Qt::AlignHCenter);
    auto* subtitle = textLabel(textOf("devices.empty.subtitle"), TLFont::caption(), TLColor::textSecondary(), card);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setMaximumWidth(360);
    texts->addWidget(title, 0, Qt::AlignHCenter);
    texts->addWidget(subtitle, 0, Qt::AlignHCenter);
    stack->addLayout(texts);
    stack->addSpacing(4);
    auto* action = new TLPrimaryButton(textOf("devices.empty.action"), false, false, card);
    connect(action, &QAbstractButton::clicked, this, [this] {
        if (onNavigateToConnect_) onNavigateToConnect_();
    });
    stack->addWidget(action, 0, Qt::AlignHCenter);
    empty_ = card;
    emptyButton_ = action;
    return card;
}

void DevicesPageView::requestRemoval(const MacPairedDevice& device) {
    pendingRemoval_ = device;
    const auto& l10n = LocalizationStore::shared();
    if (alert_) alert_->close();
    alert_ = AlertPresenter::shared().present(
        this, confirmationAlert(
                  l10n, l10n.format("devices.alert.remove.title", {device.name}),
                  l10n.localized("devices.alert.remove.message"), "devices.alert.remove.confirm",
                  [this] { confirmRemoval(); }, "devices.alert.cancel", [this] { pendingRemoval_.reset(); }));
}

void DevicesPageView::confirmRemoval() {
    const auto device = std::exchange(pendingRemoval_, std::nullopt);
    if (!device) return;
    const bool removed = coordinator_.deviceStore() && coordinator_.deviceStore()->removeDevice(device->id);
    // The list shows what the store holds either way.
    coordinator_.refreshDevices();
    if (!removed) reportRefusal(device->name);
}

void DevicesPageView::reportRefusal(const std::string& name) {
    const auto& l10n = LocalizationStore::shared();
    Alert alert;
    alert.title = l10n.format("devices.alert.remove.failed", {name});
    alert.buttons.push_back({l10n.localized("common.ok"), AlertRole::cancel, [] {}});
    alert_ = AlertPresenter::shared().present(this, std::move(alert));
}

}  // namespace tavlin
