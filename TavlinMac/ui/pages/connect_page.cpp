#include "TavlinMac/ui/pages/connect_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/connect_qr_card.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/components/view_transitions.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/failure_texts.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

// A rounded rectangle of a colour behind its children, with an optional soft shadow.
class Tile final : public QWidget {
  public:
    Tile(QColor fill, int radius, bool shadow, QWidget* parent)
        : QWidget(parent), fill_(fill), radius_(radius), shadow_(shadow) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF surface = QRectF(rect()).adjusted(0, 0, 0, -3);
        if (shadow_ && TLColor::appearance() != Appearance::dark)
            p.fillPath(roundedRectPath(surface.translated(0, 2), radius_), QColor(0, 0, 0, 8));
        p.fillPath(roundedRectPath(surface, radius_), fill_);
    }

  private:
    QColor fill_;
    int radius_;
    bool shadow_;
};

// A glyph on circles: the phone on its soft accent disc with a glow behind.
class PhoneGlyph final : public QWidget {
  public:
    explicit PhoneGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(96, 72); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(48, 36);
        QRadialGradient glow(centre, 52);
        glow.setColorAt(12.0 / 52, withOpacity(TLColor::accent(), 0.32));
        glow.setColorAt(1, withOpacity(TLColor::accent(), 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(centre, 48, 48);
        p.setBrush(TLColor::accentSoft());
        p.drawEllipse(centre, 28, 28);
        const QPixmap phone = tintedSymbol("iphone", TLColor::accent(), 24, devicePixelRatioF());
        if (!phone.isNull()) p.drawPixmap(QPointF(48 - 12, 36 - 12), phone);
    }
};

void addTrailing(TLNotice* notice, QWidget* trailing) {
    if (auto* layout = qobject_cast<QHBoxLayout*>(notice->layout())) layout->addWidget(trailing, 0, Qt::AlignVCenter);
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// ---- metrics ----

ConnectMetricsLeafView::ConnectMetricsLeafView(const MacAppCoordinator& coordinator,
                                               std::optional<CVTransportKind> transport, QWidget* parent)
    : QWidget(parent),
      stats_(std::make_unique<DiagnosticsStatsModel>(coordinator.state(), *coordinator.mainActor())),
      transport_(transport) {
    auto* tiles = row(this, 10);
    for (const char* key :
         {"connect.connected.metric.transport", "connect.connected.metric.latency", "connect.connected.metric.packets"}) {
        auto* tile = new Tile(TLColor::hairline(), 12, true, this);
        auto* stack = column(tile, 4);
        stack->setContentsMargins(14, 10, 14, 13);
        stack->addWidget(textLabel(textOf(key), TLFont::small(), TLColor::textTertiary(), tile, true));
        auto* value = textLabel({}, TLFont::metric(), TLColor::textPrimary(), tile, true);
        stack->addWidget(value);
        values_.push_back(value);
        tiles->addWidget(tile, 1);
    }
    subscriptions_.emplace_back(stats_->packetsReceived.follow([this] { refresh(); }));
    subscriptions_.emplace_back(stats_->lastLatencyMs.follow([this] { refresh(); }));
}

ConnectMetricsLeafView::~ConnectMetricsLeafView() = default;

void ConnectMetricsLeafView::setTransport(std::optional<CVTransportKind> transport) {
    if (transport == transport_) return;
    transport_ = transport;
    refresh();
}

std::vector<QString> ConnectMetricsLeafView::values() const {
    std::vector<QString> out;
    for (auto* label : values_) out.push_back(static_cast<ElidedLabel*>(label)->fullText());
    return out;
}

std::string ConnectMetricsLeafView::formatPacketCount(uint64_t count) {
    char text[32];
    if (count < 10'000) return std::to_string(count);
    if (count < 1'000'000)
        std::snprintf(text, sizeof text, "%.1fK", double(count) / 1000);
    else
        std::snprintf(text, sizeof text, "%.1fM", double(count) / 1'000'000);
    return text;
}

void ConnectMetricsLeafView::refresh() {
    if (values_.size() != 3) return;
    const std::string dash = "—";
    auto set = [](QLabel* label, const std::string& text) {
        static_cast<ElidedLabel*>(label)->setFullText(QString::fromStdString(text));
    };
    set(values_[0], transport_ ? TLFormat::transportLabel(*transport_, LocalizationStore::shared()) : dash);
    const auto latency = stats_->lastLatencyMs();
    set(values_[1], latency ? latencyText(*latency) : dash);
    set(values_[2], formatPacketCount(stats_->packetsReceived()));
}

// ---- page ----

ConnectPageView::ConnectPageView(MacAppCoordinator& coordinator, std::function<void()> onRequestOnboarding,
                                 std::optional<bool> trustedOverride, std::shared_ptr<PairingLinkCopier> copier,
                                 QWidget* parent)
    : QScrollArea(parent),
      coordinator_(coordinator),
      onRequestOnboarding_(std::move(onRequestOnboarding)),
      trustedOverride_(trustedOverride),
      copier_(std::move(copier)),
      headerModel_(std::make_unique<ConnectHeaderModel>(coordinator.state(), *coordinator.mainActor(),
                                                        coordinator.computerName())) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    copied_ = std::make_unique<CopiedLook>(*coordinator.mainActor(), [this] {
        for (auto& look : copyLooks_) look();
    });
    // A new language builds the page again; its state (drawer, copied look) stays. Followed before
    // the first build, so the language handed over on subscribing does not build the page twice.
    subscriptions_.emplace_back(followDistinct(LocalizationStore::shared().languagePublished(), [this] {
        if (!content_) return;
        build();
    }));
    build();
    const auto& m = *headerModel_;
    for (auto* field : {&m.axTrusted, &m.isRunning, &m.hasOnlineDevice, &m.hasNoNetwork})
        subscriptions_.emplace_back(field->follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.activeTransport.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.onlineDeviceTransport.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.lastLatencyMs.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.onlineDeviceName.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.lastError.follow([this] { refresh(); }));
}

ConnectPageView::~ConnectPageView() {
    // The widgets go before the slices and the copied look they read.
    subscriptions_.clear();
    delete takeWidget();
}

bool ConnectPageView::trusted() const {
    return trustedOverride_.value_or(headerModel_->axTrusted());
}

bool ConnectPageView::connected() const {
    return headerModel_->isConnected();
}

std::optional<CVTransportKind> ConnectPageView::shownTransport() const {
    if (headerModel_->activeTransport()) return headerModel_->activeTransport();
    return headerModel_->onlineDeviceTransport();
}

ConnectPageView::Pill ConnectPageView::pillState() const {
    const auto& l10n = LocalizationStore::shared();
    if (!trusted()) return {l10n.localized("connect.pill.permission"), TLColor::warning(), TLColor::warning()};
    if (!headerModel_->isRunning())
        return {l10n.localized("connect.pill.paused"), TLColor::textTertiary(), TLColor::textSecondary()};
    if (!connected()) return {l10n.localized("connect.pill.ready"), TLColor::accent(), TLColor::textSecondary()};
    const auto t = shownTransport();
    const auto latency = headerModel_->lastLatencyMs();
    const QColor green = TLColor::success();
    if (t && latency) {
        const char* key = "connect.pill.connected_generic";
        switch (*t) {
            case CVTransportKind::usb:
                key = "connect.pill.connected_usb";
                break;
            case CVTransportKind::awdl:
                key = "connect.pill.connected_p2p";
                break;
            case CVTransportKind::lan:
                key = "connect.pill.connected_wifi";
                break;
            case CVTransportKind::relay:
                break;
        }
        return {l10n.format(key, {int64_t(*latency)}), green, green};
    }
    if (t)
        return {l10n.format("connect.pill.connected_nolatency", {TLFormat::transportLabel(*t, l10n)}), green, green};
    if (latency) return {l10n.format("connect.pill.connected_generic", {int64_t(*latency)}), green, green};
    return {l10n.localized("sidebar.status.connected"), green, green};
}

ConnectPageView::Section ConnectPageView::section() const {
    if (!headerModel_->isRunning()) return Section::paused;
    return connected() ? Section::connected : Section::qr;
}

std::string ConnectPageView::connectedTitle() const {
    const auto& name = headerModel_->onlineDeviceName();
    if (name && !name->empty()) return LocalizationStore::shared().format("connect.connected.title_format", {*name});
    return LocalizationStore::shared().localized("connect.connected.fallback_title");
}

std::string ConnectPageView::connectedHint() const {
    const auto latency = headerModel_->lastLatencyMs();
    if (const auto t = shownTransport()) {
        std::string hint = TLFormat::transportLabel(*t, LocalizationStore::shared());
        if (latency) hint += " · " + latencyText(*latency);
        return hint;
    }
    if (latency) return latencyText(*latency);
    return LocalizationStore::shared().localized("connect.hint.encrypted");
}

bool ConnectPageView::copiedLink() const {
    return copied_->active();
}

void ConnectPageView::copyPairLink() {
    const bool done = copier_ ? copier_->copy() : false;
    if (!copier_) QApplication::beep();
    if (done) copied_->start();
}

void ConnectPageView::togglePairDrawer() {
    showInlinePairDrawer_ = !showInlinePairDrawer_;
    if (drawerReveal_ && section() == Section::connected) drawerReveal_->setShown(showInlinePairDrawer_, drawerSeconds);
    if (drawerButton_) {
        drawerButton_->setText(
            textOf(showInlinePairDrawer_ ? "connect.connected.hide_qr" : "connect.connected.pair_another"));
        drawerButton_->setSymbol(showInlinePairDrawer_ ? "chevron.up" : "qrcode", 12);
    }
    refresh();
}

std::vector<TLSecondaryButton*> ConnectPageView::copyButtons() const {
    return copyButtons_;
}

void ConnectPageView::build() {
    copyLooks_.clear();
    copyButtons_.clear();
    refreshButtons_.clear();
    errorNotice_ = nullptr;
    shownError_.reset();
    delete takeWidget();
    shownPill_.reset();

    content_ = new QWidget;
    auto* stack = pageColumn(content_, 20);
    QWidget* stackHolder = stack->parentWidget();

    stack->addWidget(buildHeader());

    auto* banner = new TLNotice(TLColor::warning(), "exclamationmark.triangle.fill",
                                LocalizationStore::shared().localized("connect.banner.permission.title"),
                                LocalizationStore::shared().localized("connect.banner.permission.subtitle"),
                                stackHolder);
    auto* allow = new TLPrimaryButton(textOf("connect.banner.permission.action"), true, false, banner);
    connect(allow, &QAbstractButton::clicked, this, [this] {
        if (onRequestOnboarding_) onRequestOnboarding_();
    });
    addTrailing(banner, allow);
    banner_ = banner;
    stack->addWidget(banner_);

    paused_ = buildPausedCard();
    stack->addWidget(paused_);

    auto* offline = new TLNotice(TLColor::warning(), "wifi.exclamationmark",
                                 LocalizationStore::shared().localized("connect.offline.title"),
                                 LocalizationStore::shared().localized("connect.offline.subtitle"), stackHolder);
    auto* look = new TLSecondaryButton(textOf("connect.offline.refresh"), true, false, std::nullopt, offline);
    connect(look, &QAbstractButton::clicked, this, [this] { coordinator_.refreshInterfaces(); });
    addTrailing(offline, look);
    offline_ = offline;
    stack->addWidget(offline_);

    qrSection_ = buildQRSection();
    stack->addWidget(qrSection_);

    connectedGroup_ = new QWidget(stackHolder);
    auto* group = column(connectedGroup_, 16);
    connectedCard_ = buildConnectedCard();
    group->addWidget(connectedCard_);
    drawer_ = buildDrawer();
    // The drawer slides down from its top edge while it fades in.
    drawerReveal_ = new ViewReveal(drawer_, ViewMotion{0, -1, 1, false}, coordinator_.mainActor(), coordinator_.clock());
    group->addWidget(drawer_);
    stack->addWidget(connectedGroup_);
    stack->addStretch(1);

    setWidget(content_);
    refresh();
}

QWidget* ConnectPageView::buildHeader() {
    auto* header = new QWidget;
    auto* line = row(header, 12);
    line->addWidget(new TLIconTile(TLMacKind::symbolName(), TLColor::textPrimary(), TLColor::hairline(), 36, header));
    auto* texts = column(3);
    macName_ = textLabel(fromUtf8(headerModel_->macName), TLFont::headline(), TLColor::textPrimary(), header, true);
    texts->addWidget(macName_);
    auto* pill = new Surface(Qt::transparent, std::nullopt, header);
    auto* pillRow = row(pill, 4);
    pillRow->setContentsMargins(4, 2, 10, 2);
    pillLight_ = new TLStatusLight(TLColor::accent(), 0.72, pill);
    pillRow->addWidget(pillLight_, 0, Qt::AlignVCenter);
    pillText_ = textLabel({}, TLFont::captionEmphasis(), TLColor::textSecondary(), pill);
    pillText_->setWordWrap(false);
    pillRow->addWidget(pillText_);
    pill_ = pill;
    auto* pillLine = row(0);
    pillLine->addWidget(pill);
    pillLine->addStretch(1);
    texts->addLayout(pillLine);
    line->addLayout(texts, 1);
    return header;
}

QWidget* ConnectPageView::buildPausedCard() {
    auto* card = new TLCard(16, 32);
    auto* stack = column(16);
    stack->setContentsMargins(0, 20, 0, 20);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(stack);
    stack->addWidget(new SymbolPlate("pause.fill", TLColor::hairline(), TLColor::textSecondary(), 56, 22, std::nullopt, card), 0,
                     Qt::AlignHCenter);
    auto* title = textLabel(textOf("connect.paused.title"), TLFont::title(), TLColor::textPrimary(), card);
    title->setAlignment(Qt::AlignHCenter);
    auto* subtitle = textLabel(textOf("connect.paused.subtitle"), TLFont::body(), TLColor::textSecondary(), card);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setMaximumWidth(360);
    auto* texts = column(6);
    texts->addWidget(title, 0, Qt::AlignHCenter);
    texts->addWidget(subtitle, 0, Qt::AlignHCenter);
    stack->addLayout(texts);
    pausedLayout_ = stack;
    auto* resume = new TLPrimaryButton(textOf("connect.paused.resume"), false, false, card);
    connect(resume, &QAbstractButton::clicked, this, [this] { coordinator_.start(); });
    stack->addSpacing(4);
    stack->addWidget(resume, 0, Qt::AlignHCenter);
    return card;
}

void ConnectPageView::refreshErrorNotice() {
    // The server's failure by its word, in the language shown.
    const auto& error = headerModel_->lastError();
    const std::optional<std::string> shown =
        error ? std::optional(failureText(serverStartFailurePrefix, *error)) : std::nullopt;
    if (shown == shownError_ && (errorNotice_ != nullptr) == shown.has_value()) return;
    shownError_ = shown;
    delete errorNotice_;
    errorNotice_ = nullptr;
    if (!shown) return;
    auto* notice = new TLNotice(TLColor::danger(), "exclamationmark.octagon.fill", "", *shown, paused_);
    notice->setMaximumWidth(420);
    // Under the texts, above the resume button.
    pausedLayout_->insertWidget(2, notice, 0, Qt::AlignHCenter);
    errorNotice_ = notice;
}

QWidget* ConnectPageView::pairButtons(bool fullWidth, bool vertical) {
    auto* holder = new QWidget;
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(column(holder, 8)) : row(holder, 8);
    auto* slot = new QWidget(holder);
    auto* slotLayout = column(slot, 0);
    auto* refresh = new TLSecondaryButton(textOf("connect.button.refresh"), false, fullWidth, std::nullopt, holder);
    refresh->setSymbol("arrow.triangle.2.circlepath", 12);
    refreshButtons_.push_back(refresh);
    connect(refresh, &QAbstractButton::clicked, this, [this] { coordinator_.regeneratePairingToken(); });
    const size_t index = copyButtons_.size();
    copyButtons_.push_back(nullptr);
    // The tint of the copied look is the button's own, so the button is made again when it changes.
    auto makeCopy = [this, slot, slotLayout, fullWidth, index] {
        retire(copyButtons_[index]);
        const bool copied = copied_->active();
        auto* button = new TLSecondaryButton(textOf(copied ? "connect.button.copied" : "connect.button.copy"), false,
                                             fullWidth, copied ? std::optional(TLColor::success()) : std::nullopt,
                                             slot);
        button->setSymbol(copied ? "checkmark" : "doc.on.doc", 12);
        connect(button, &QAbstractButton::clicked, this, [this] { copyPairLink(); });
        slotLayout->addWidget(button);
        copyButtons_[index] = button;
    };
    makeCopy();
    copyLooks_.push_back(makeCopy);
    layout->addWidget(slot, fullWidth ? 1 : 0);
    layout->addWidget(refresh, fullWidth ? 1 : 0);
    if (!fullWidth && !vertical) layout->addStretch(1);
    return holder;
}

QWidget* ConnectPageView::buildQRSection() {
    auto* card = new TLCard(16, 24);
    auto* line = row(28);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(line);
    auto* codeColumn = column(12);
    codeColumn->addWidget(new ConnectQRCardView(coordinator_, 220, 20, card), 0, Qt::AlignHCenter);
    codeColumn->addWidget(new PairCountdownLeafView(coordinator_, 220, card), 0, Qt::AlignHCenter);
    line->addLayout(codeColumn);
    auto* side = column(14);
    auto* texts = column(6);
    texts->addWidget(textLabel(textOf("connect.title"), TLFont::title(), TLColor::textPrimary(), card));
    texts->addWidget(textLabel(textOf("connect.subtitle"), TLFont::body(), TLColor::textSecondary(), card));
    side->addLayout(texts);
    auto* hint = row(6);
    hint->addWidget(symbolLabel("lock.shield.fill", TLColor::accent(), 11, card));
    hint->addWidget(textLabel(textOf("connect.hint.encrypted"), TLFont::small(), TLColor::textTertiary(), card), 1);
    side->addLayout(hint);
    side->addSpacing(6);
    side->addWidget(pairButtons(true, true));
    side->addStretch(1);
    line->addLayout(side, 1);
    return card;
}

QWidget* ConnectPageView::buildConnectedCard() {
    auto* card = new TLCard(16, 28);
    auto* stack = column(16);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(stack);
    stack->addWidget(new PhoneGlyph(card), 0, Qt::AlignHCenter);
    auto* texts = column(6);
    connectedTitle_ = textLabel({}, TLFont::pageTitle(), TLColor::textPrimary(), card);
    connectedTitle_->setAlignment(Qt::AlignHCenter);
    connectedHint_ = textLabel({}, TLFont::body(), TLColor::textSecondary(), card);
    connectedHint_->setAlignment(Qt::AlignHCenter);
    texts->addWidget(connectedTitle_);
    texts->addWidget(connectedHint_);
    stack->addLayout(texts);
    metrics_ = new ConnectMetricsLeafView(coordinator_, shownTransport(), card);
    stack->addSpacing(4);
    stack->addWidget(metrics_);
    drawerButton_ = new TLSecondaryButton(
        textOf(showInlinePairDrawer_ ? "connect.connected.hide_qr" : "connect.connected.pair_another"), false, false,
        std::nullopt, card);
    drawerButton_->setSymbol(showInlinePairDrawer_ ? "chevron.up" : "qrcode", 12);
    connect(drawerButton_, &QAbstractButton::clicked, this, [this] { togglePairDrawer(); });
    stack->addSpacing(4);
    stack->addWidget(drawerButton_, 0, Qt::AlignHCenter);
    return card;
}

QWidget* ConnectPageView::buildDrawer() {
    auto* card = new TLCard(16, 20);
    auto* line = row(24);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(line);
    auto* codeColumn = column(10);
    codeColumn->addWidget(new ConnectQRCardView(coordinator_, 176, 18, card), 0, Qt::AlignHCenter);
    codeColumn->addWidget(new PairCountdownLeafView(coordinator_, 176, card), 0, Qt::AlignHCenter);
    line->addLayout(codeColumn);
    auto* side = column(12);
    side->addWidget(textLabel(textOf("connect.title"), TLFont::headline(), TLColor::textPrimary(), card));
    side->addWidget(textLabel(textOf("connect.subtitle"), TLFont::caption(), TLColor::textSecondary(), card));
    side->addSpacing(4);
    side->addWidget(pairButtons(false, false));
    side->addStretch(1);
    line->addLayout(side, 1);
    return card;
}

void ConnectPageView::refresh() {
    if (!content_) return;
    const Pill pill = pillState();
    if (pill != shownPill_) {
        shownPill_ = pill;
        pillLight_->setColor(pill.dot);
        pillText_->setText(fromUtf8(pill.text));
        setLabelColor(pillText_, pill.textColor);
        static_cast<Surface*>(pill_)->setFill(withOpacity(pill.dot, 0.12));
    }

    const Section shown = section();
    banner_->setVisible(!trusted());
    paused_->setVisible(shown == Section::paused);
    refreshErrorNotice();
    offline_->setVisible(shown == Section::qr && headerModel_->hasNoNetwork());
    qrSection_->setVisible(shown == Section::qr);
    connectedGroup_->setVisible(shown == Section::connected);
    drawerReveal_->setShown(shown == Section::connected && showInlinePairDrawer_, 0);
    connectedTitle_->setText(fromUtf8(connectedTitle()));
    connectedHint_->setText(fromUtf8(connectedHint()));
    metrics_->setTransport(shownTransport());
}

}  // namespace tavlin
