#include "TavlinMac/ui/panel/menu_bar_panel_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "TavlinMac/shell/app_update_service.h"
#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/connect_qr_card.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/components/tl_progress_indicator.h"
#include "TavlinMac/ui/components/view_transitions.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "kit/track_config.h"

namespace tavlin {

// The camera row's small capsule button.
class CompactActionButton final : public QAbstractButton {
  public:
    CompactActionButton(const QString& text, bool primary, QWidget* parent) : QAbstractButton(parent), primary_(primary) {
        setText(text);
        QFont font = TLFont::small();
        font.setWeight(QFont::DemiBold);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
    }
    bool primary() const { return primary_; }
    void setPrimary(bool primary) {
        if (primary == primary_) return;
        primary_ = primary;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 9};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.72);
        if (!isEnabled()) p.setOpacity(0.45);
        p.fillPath(roundedRectPath(rect(), height() / 2.0), primary_ ? TLColor::accent() : TLColor::strongHairline());
        p.setPen(primary_ ? QColor(Qt::white) : TLColor::textSecondary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

  private:
    bool primary_;
};

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The key's text with a shortcut written the platform's way beside it.
QString shortcutText(const char* sequence) {
    return QKeySequence(QString::fromLatin1(sequence)).toString(QKeySequence::NativeText);
}

}  // namespace

MenuBarPanelView::MenuBarPanelView(MacAppCoordinator& coordinator, ViewServices services, Callbacks callbacks)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint),
      coordinator_(coordinator),
      services_(std::move(services)),
      callbacks_(std::move(callbacks)),
      model_(std::make_unique<MenuBarPanelModel>(coordinator.state(), *coordinator.mainActor())),
      actionAlerts_(std::make_unique<ActionFailureAlerts>(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (!services_.activityLog) services_.activityLog = std::make_shared<SensitiveActivityLog>(coordinator_);
    setFixedWidth(panelWidth);
    lastRunning_ = model_->isRunning();
    copied_ = std::make_unique<CopiedLook>(*coordinator.mainActor(), [this] { rebuildCopyButton(); });
    column(this, 0);
    build();

    auto* open = new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), this);
    connect(open, &QShortcut::activated, this, [this] {
        if (callbacks_.onOpenMainWindow) callbacks_.onOpenMainWindow(std::nullopt);
    });
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(quit, &QShortcut::activated, this, [this] {
        if (callbacks_.onQuit) callbacks_.onQuit();
    });

    const auto& m = *model_;
    for (const Published<bool>* field :
         {&m.axTrusted, &m.allowRemoteScreenshots, &m.allowRemoteFileBrowsing, &m.wirelessMicDriverInstalled,
          &m.wirelessMicDriverNeedsUpdate, &m.wirelessMicActive, &m.wirelessMicBusy, &m.wirelessCameraInstalled,
          &m.wirelessCameraNeedsApproval, &m.wirelessCameraStreaming, &m.wirelessCameraUserDisabled,
          &m.wirelessCameraBusy})
        subscriptions_.emplace_back(field->follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.isRunning.follow([this] {
        // A stopped service folds the pairing section, without animation.
        if (lastRunning_ && !model_->isRunning()) showInlineQR_ = false;
        lastRunning_ = model_->isRunning();
        refresh();
    }));
    subscriptions_.emplace_back(m.onlineDeviceName.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.activeTransport.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.lastLatencyMs.follow([this] { refresh(); }));
    subscriptions_.emplace_back(m.wirelessCameraFPS.follow([this] { refresh(); }));
    const auto& log = *services_.activityLog;
    subscriptions_.emplace_back(log.activeKind.follow([this] { refreshBanner(); }));
    subscriptions_.emplace_back(log.activeSince.follow([this] { refreshBanner(); }));
    subscriptions_.emplace_back(followDistinct(LocalizationStore::shared().languagePublished(), [this] {
        if (content_) build();
    }));
}

MenuBarPanelView::~MenuBarPanelView() {
    subscriptions_.clear();
    if (bannerTimer_) bannerTimer_->cancel();
}

bool MenuBarPanelView::showsDevBadge(const TLTrackConfig& track) {
    return track.track == TLTrackConfig::Track::dev;
}

MenuBarPanelView::ServiceStatus MenuBarPanelView::serviceStatus() const {
    return {model_->isRunning(), model_->onlineDeviceName(), model_->activeTransport(), model_->lastLatencyMs()};
}

QColor MenuBarPanelView::statusColor(const ServiceStatus& status) {
    if (!status.running) return TLColor::textTertiary();
    if (status.deviceName) return TLColor::success();  // a name, even an empty one
    if (!status.transport) return TLColor::accent();
    return TLColor::success();
}

std::string MenuBarPanelView::statusLine(const ServiceStatus& status) {
    const auto& l10n = LocalizationStore::shared();
    if (!status.running) return l10n.localized("panel.status.paused");
    if (status.deviceName && !status.deviceName->empty())
        return l10n.format("panel.status.connected_format", {*status.deviceName});
    if (!status.transport) return l10n.localized("panel.status.ready");
    return l10n.localized("sidebar.status.connected");
}

std::optional<std::string> MenuBarPanelView::detailLine(const ServiceStatus& status) {
    if (!status.running) return std::nullopt;
    if (!status.transport) return status.latencyMs ? std::optional(latencyText(*status.latencyMs)) : std::nullopt;
    std::string line = TLFormat::transportLabel(*status.transport, LocalizationStore::shared());
    if (status.latencyMs) line += " · " + latencyText(*status.latencyMs);
    return line;
}

MenuBarPanelView::TileState MenuBarPanelView::micTile() const {
    if (model_->wirelessMicActive()) return {"panel.tile.mic_active", TLColor::liveActivity(), true};
    if (model_->wirelessMicDriverNeedsUpdate()) return {"panel.tile.mic_update", TLColor::warning(), true};
    if (model_->wirelessMicDriverInstalled()) return {"panel.tile.mic_ready", TLColor::success(), true};
    return {"panel.tile.mic_install", TLColor::accent(), false};
}

MenuBarPanelView::CameraState MenuBarPanelView::cameraState() const {
    const auto& l10n = LocalizationStore::shared();
    if (model_->wirelessCameraStreaming()) {
        std::string subtitle = l10n.localized("panel.tile.cam_active");
        if (model_->wirelessCameraFPS() > 0) subtitle += " · " + std::to_string(model_->wirelessCameraFPS()) + " fps";
        return {TLColor::liveActivity(), subtitle, "panel.cam.pause_session", false};
    }
    if (model_->wirelessCameraNeedsApproval())
        return {TLColor::warning(), l10n.localized("panel.tile.cam_approval"), "panel.action.authorize", true};
    if (model_->wirelessCameraInstalled() && model_->wirelessCameraUserDisabled())
        return {TLColor::textTertiary(), l10n.localized("panel.cam.disabled_on_phone"), "panel.cam.settings", false};
    if (model_->wirelessCameraInstalled())
        return {TLColor::success(), l10n.localized("panel.cam.idle_ready"), "panel.cam.settings", false};
    return {TLColor::accent(), l10n.localized("panel.cam.not_enabled"), "panel.tile.cam_install", false};
}

QString MenuBarPanelView::summaryText() const {
    if (!model_->axTrusted()) return textOf("panel.status.permission");
    return fromUtf8(statusLine(serviceStatus()));
}

void MenuBarPanelView::pressMicTile() {
    if (model_->wirelessMicBusy()) return;
    if (model_->wirelessMicDriverInstalled() && !model_->wirelessMicDriverNeedsUpdate()) {
        if (callbacks_.onOpenMainWindow) callbacks_.onOpenMainWindow(MainTab::privacy);
        return;
    }
    coordinator_.installWirelessMicDriver(actionAlerts_->reporter(DeskAction::micInstall));
}

void MenuBarPanelView::pressCameraButton() {
    if (model_->wirelessCameraBusy()) return;
    const auto& camera = coordinator_.cameraBridge();
    if (model_->wirelessCameraStreaming()) {
        if (camera) camera->pauseForCurrentDemand();
    } else if (model_->wirelessCameraNeedsApproval()) {
        if (camera) camera->openExtensionSettings(true);
    } else if (model_->wirelessCameraInstalled()) {
        if (callbacks_.onOpenMainWindow) callbacks_.onOpenMainWindow(MainTab::privacy);
    } else {
        coordinator_.enableWirelessCamera(actionAlerts_->reporter(DeskAction::cameraOn));
    }
}

void MenuBarPanelView::togglePairSection() {
    showInlineQR_ = !showInlineQR_;
    if (qrReveal_) qrReveal_->setShown(showInlineQR_, qrBlockSeconds);
    refresh();
}

void MenuBarPanelView::copyPairLink() {
    const bool done = services_.pairingLinkCopier ? services_.pairingLinkCopier->copy() : false;
    if (!services_.pairingLinkCopier) QApplication::beep();
    if (done) copied_->start();
}

bool MenuBarPanelView::pairSectionShown() const {
    return pairingSection_ && !pairingSection_->isHidden();
}

bool MenuBarPanelView::copiedLink() const {
    return copied_->active();
}

QWidget* MenuBarPanelView::cameraButton() const {
    return cameraButton_;
}

bool MenuBarPanelView::liveBannerShown() const {
    return banner_ != nullptr;
}

void MenuBarPanelView::build() {
    tileRefreshers_.clear();
    banner_ = nullptr;
    copyButton_ = nullptr;
    cameraButton_ = nullptr;
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* stack = column(content_, 10);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->addWidget(buildHeader());

    auto* notice = new TLNotice(TLColor::warning(), "exclamationmark.triangle.fill", "",
                                LocalizationStore::shared().localized("panel.status.permission"), content_);
    auto* authorize = new TLPrimaryButton(textOf("panel.action.authorize"), true, false, notice);
    connect(authorize, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onOpenPermission) callbacks_.onOpenPermission();
    });
    // The sentence says what the session needs and takes the panel's width; the button goes under it.
    notice->addBelowMessage(authorize);
    notice_ = notice;
    stack->addWidget(notice_);
    serviceRow_ = buildServiceRow();
    stack->addWidget(serviceRow_);
    bannerSlot_ = new QWidget(content_);
    column(bannerSlot_, 0);
    stack->addWidget(bannerSlot_);
    stack->addWidget(buildTiles());
    cameraRow_ = buildCameraRow();
    stack->addWidget(cameraRow_);
    pairingSection_ = buildPairingSection();
    stack->addWidget(pairingSection_);
    stack->addWidget(buildFooter());
    refresh();
    refreshBanner();
    adjustSize();
}

QWidget* MenuBarPanelView::buildHeader() {
    auto* header = new QWidget(content_);
    auto* line = row(header, 6);
    line->setContentsMargins(2, 0, 2, 0);
    line->addWidget(textLabel(textOf("app.name"), TLFont::small(), TLColor::textSecondary(), header));
    if (showsDevBadge(TLTrackConfig::current())) {
        auto* dev = new TLPillBadge(QStringLiteral("DEV"), std::nullopt, std::nullopt, QColor(255, 149, 0),
                                    withOpacity(QColor(255, 149, 0), 0.15), header);
        dev->setObjectName(QStringLiteral("devBadge"));
        line->addWidget(dev);
    }
    line->addStretch(1);
    auto* update = new QToolButton(header);
    update->setAutoRaise(true);
    update->setIcon(QIcon(tintedSymbol("arrow.triangle.2.circlepath", TLColor::textTertiary(), 11, devicePixelRatioF())));
    update->setToolTip(textOf("menu.check_updates"));
    // Enabled only while updates can be checked; here no feed answers.
    update->setEnabled(AppUpdateService::shared().canCheckForUpdates()());
    connect(update, &QToolButton::clicked, this, [] { AppUpdateService::shared().checkForUpdates(); });
    line->addWidget(update);
    return header;
}

QWidget* MenuBarPanelView::buildServiceRow() {
    auto* surface = new Surface(TLColor::cardFill(), 12, content_);
    auto* line = row(surface, 8);
    line->setContentsMargins(10, 8, 10, 8);
    light_ = new TLStatusLight(TLColor::accent(), 0.85, surface);
    line->addWidget(light_, 0, Qt::AlignVCenter);
    auto* texts = column(2);
    statusLine_ = textLabel({}, TLFont::bodyEmphasis(), TLColor::textPrimary(), surface, true);
    detail_ = textLabel({}, TLFont::small(), TLColor::textTertiary(), surface, true);
    texts->addWidget(statusLine_);
    texts->addWidget(detail_);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    pauseButton_ = new TLSecondaryButton({}, true, false, std::nullopt, surface);
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] {
        if (model_->isRunning())
            coordinator_.stop();
        else
            coordinator_.start();
    });
    line->addWidget(pauseButton_, 0, Qt::AlignVCenter);
    return surface;
}

QWidget* MenuBarPanelView::buildTiles() {
    auto* grid = new QWidget(content_);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    struct Tile {
        const char* symbol;
        const char* titleKey;
        std::function<TileState()> state;
        std::function<void()> action;
    };
    const std::vector<Tile> tiles = {
        {"camera.viewfinder", "panel.tile.screenshot",
         [this] {
             const bool on = model_->allowRemoteScreenshots();
             return TileState{on ? "panel.tile.on" : "panel.tile.off", TLColor::accent(), on};
         },
         [this] { coordinator_.setAllowRemoteScreenshots(!coordinator_.state().allowRemoteScreenshots()); }},
        {"folder", "panel.tile.files",
         [this] {
             const bool on = model_->allowRemoteFileBrowsing();
             return TileState{on ? "panel.tile.on" : "panel.tile.off", TLColor::accent(), on};
         },
         [this] { coordinator_.setAllowRemoteFileBrowsing(!coordinator_.state().allowRemoteFileBrowsing()); }},
        {"mic.fill", "panel.tile.mic", [this] { return micTile(); }, [this] { pressMicTile(); }},
    };
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Tile tile = tiles[i];
        auto* surface = new Surface(TLColor::hairline(), 12, grid);
        auto* stack = column(surface, 5);
        stack->setContentsMargins(4, 10, 4, 10);
        auto* icon = new QLabel(surface);
        icon->setFixedSize(18, 18);
        icon->setAlignment(Qt::AlignCenter);
        auto* title = textLabel(textOf(tile.titleKey), TLFont::captionEmphasis(), TLColor::textSecondary(), surface,
                                true);
        title->setAlignment(Qt::AlignHCenter);
        auto* state = textLabel({}, TLFont::small(), TLColor::textTertiary(), surface, true);
        state->setAlignment(Qt::AlignHCenter);
        stack->addWidget(icon, 0, Qt::AlignHCenter);
        // While the microphone's driver installs, a progress indicator stands in for its symbol.
        TLProgressIndicator* busyIndicator = nullptr;
        if (i == 2) {
            busyIndicator = new TLProgressIndicator(coordinator_.mainActor(), coordinator_.clock(), 18, surface);
            busyIndicator->hide();
            stack->addWidget(busyIndicator, 0, Qt::AlignHCenter);
            micBusyIndicator_ = busyIndicator;
        }
        stack->addWidget(title);
        stack->addWidget(state);
        surface->setOnPress(tile.action);
        tileRefreshers_.push_back([this, tile, surface, icon, busyIndicator, title, state] {
            const TileState look = tile.state();
            surface->setFill(look.highlighted ? withOpacity(look.tint, 0.14) : TLColor::hairline());
            const bool busy = busyIndicator && model_->wirelessMicBusy();
            setSymbol(icon, tile.symbol, look.highlighted ? look.tint : TLColor::textTertiary(), 16);
            icon->setVisible(!busy);
            if (busyIndicator) {
                busyIndicator->setColor(look.highlighted ? look.tint : TLColor::textTertiary());
                busyIndicator->setVisible(busy);
            }
            setLabelColor(title, look.highlighted ? TLColor::textPrimary() : TLColor::textSecondary());
            static_cast<ElidedLabel*>(state)->setFullText(textOf(look.stateKey));
            setLabelColor(state, look.highlighted ? look.tint : TLColor::textTertiary());
        });
        layout->addWidget(surface, 0, int(i));
        layout->setColumnStretch(int(i), 1);
    }
    return grid;
}

QWidget* MenuBarPanelView::buildCameraRow() {
    auto* surface = new Surface(TLColor::hairline(), 12, content_);
    auto* line = row(surface, 10);
    line->setContentsMargins(11, 8, 11, 8);
    cameraIcon_ = new QLabel(surface);
    cameraIcon_->setFixedSize(18, 18);
    cameraIcon_->setAlignment(Qt::AlignCenter);
    line->addWidget(cameraIcon_);
    cameraBusyIndicator_ = new TLProgressIndicator(coordinator_.mainActor(), coordinator_.clock(), 18, surface);
    cameraBusyIndicator_->hide();
    line->addWidget(cameraBusyIndicator_);
    auto* texts = column(1);
    texts->addWidget(textLabel(textOf("panel.tile.camera"), TLFont::captionEmphasis(), TLColor::textPrimary(),
                               surface, true));
    cameraSubtitle_ = textLabel({}, TLFont::small(), TLColor::textTertiary(), surface, true);
    texts->addWidget(cameraSubtitle_);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    cameraButton_ = new CompactActionButton({}, false, surface);
    connect(cameraButton_, &QAbstractButton::clicked, this, [this] { pressCameraButton(); });
    line->addWidget(cameraButton_, 0, Qt::AlignVCenter);
    return surface;
}

QWidget* MenuBarPanelView::buildPairingSection() {
    auto* section = new QWidget(content_);
    auto* stack = column(section, 10);
    auto* pairRow = new Surface(TLColor::cardFill(), 12, section);
    auto* line = row(pairRow, 10);
    line->setContentsMargins(10, 8, 10, 8);
    line->addWidget(new TLIconTile("qrcode", TLColor::accent(), TLColor::accentSoft(), 26, pairRow));
    line->addWidget(textLabel(textOf("panel.pair_new"), TLFont::bodyEmphasis(), TLColor::textPrimary(), pairRow), 1);
    pairChevron_ = new QLabel(pairRow);
    pairChevron_->setFixedSize(11, 11);
    line->addWidget(pairChevron_);
    pairRow->setOnPress([this] { togglePairSection(); });
    stack->addWidget(pairRow);

    auto* block = new Surface(TLColor::cardFill(), 14, section);
    auto* blockStack = column(block, 10);
    blockStack->setContentsMargins(12, 12, 12, 12);
    blockStack->addWidget(new ConnectQRCardView(coordinator_, 160, 16, block), 0, Qt::AlignHCenter);
    auto* buttons = row(8);
    copySlot_ = new QWidget(block);
    column(copySlot_, 0);
    buttons->addWidget(copySlot_, 1);
    auto* refresh = new TLSecondaryButton(textOf("connect.button.refresh"), true, true, std::nullopt, block);
    refresh->setSymbol("arrow.triangle.2.circlepath", 11, 5);
    connect(refresh, &QAbstractButton::clicked, this, [this] { coordinator_.regeneratePairingToken(); });
    buttons->addWidget(refresh, 1);
    blockStack->addLayout(buttons);
    qrBlock_ = block;
    // The block grows from 97 % at its top edge while it fades in.
    qrReveal_ = new ViewReveal(block, ViewMotion{0, 0, 0.97, true}, coordinator_.mainActor(), coordinator_.clock());
    stack->addWidget(block);
    rebuildCopyButton();
    return section;
}

void MenuBarPanelView::rebuildCopyButton() {
    if (!copySlot_) return;
    retire(copyButton_);
    const bool copied = copied_->active();
    copyButton_ = new TLSecondaryButton(textOf(copied ? "connect.button.copied" : "connect.button.copy"), true, true,
                                        copied ? std::optional(TLColor::success()) : std::nullopt, copySlot_);
    copyButton_->setSymbol(copied ? "checkmark" : "doc.on.doc", 11, 5);
    connect(copyButton_, &QAbstractButton::clicked, this, [this] { copyPairLink(); });
    copySlot_->layout()->addWidget(copyButton_);
}

QWidget* MenuBarPanelView::buildFooter() {
    auto* footer = new QWidget(content_);
    auto* line = row(footer, 8);
    auto* open = new TLSecondaryButton(textOf("panel.open_window") + QStringLiteral("   ") + shortcutText("Ctrl+O"),
                                       true, true, std::nullopt, footer);
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onOpenMainWindow) callbacks_.onOpenMainWindow(std::nullopt);
    });
    auto* quit = new TLTextButton(textOf("panel.quit") + QStringLiteral("  ") + shortcutText("Ctrl+Q"), true, footer);
    connect(quit, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onQuit) callbacks_.onQuit();
    });
    line->addWidget(open, 1);
    line->addWidget(quit);
    return footer;
}

void MenuBarPanelView::refresh() {
    if (!content_) return;
    const bool trusted = model_->axTrusted();
    notice_->setVisible(!trusted);
    serviceRow_->setVisible(trusted);
    const ServiceStatus status = serviceStatus();
    light_->setColor(statusColor(status));
    static_cast<ElidedLabel*>(statusLine_)->setFullText(fromUtf8(statusLine(status)));
    const auto detail = detailLine(status);
    detail_->setVisible(detail.has_value());
    static_cast<ElidedLabel*>(detail_)->setFullText(fromUtf8(detail.value_or("")));
    pauseButton_->setText(textOf(model_->isRunning() ? "panel.action.pause" : "panel.action.resume"));

    for (auto& refreshTile : tileRefreshers_) refreshTile();

    const CameraState camera = cameraState();
    const bool streaming = model_->wirelessCameraStreaming();
    static_cast<Surface*>(cameraRow_)->setFill(streaming ? withOpacity(camera.tint, 0.12) : TLColor::hairline());
    const bool cameraBusy = model_->wirelessCameraBusy();
    setSymbol(cameraIcon_, streaming ? "video.fill" : "video", camera.tint, 14);
    cameraIcon_->setVisible(!cameraBusy);
    cameraBusyIndicator_->setColor(camera.tint);
    cameraBusyIndicator_->setVisible(cameraBusy);
    static_cast<ElidedLabel*>(cameraSubtitle_)->setFullText(fromUtf8(camera.subtitle));
    setLabelColor(cameraSubtitle_,
                  streaming || model_->wirelessCameraNeedsApproval() ? camera.tint : TLColor::textTertiary());
    // The button stays; the service row's values refresh the panel often.
    cameraButton_->setText(textOf(camera.buttonKey));
    cameraButton_->setPrimary(camera.primary);
    cameraButton_->setEnabled(!cameraBusy);

    pairingSection_->setVisible(model_->isRunning());
    qrReveal_->setShown(showInlineQR_, 0);
    setSymbol(pairChevron_, showInlineQR_ ? "chevron.down" : "chevron.right", TLColor::textTertiary(), 11);
    adjustSize();
}

void MenuBarPanelView::refreshBanner() {
    if (!bannerSlot_) return;
    retire(banner_);
    banner_ = nullptr;
    if (bannerTimer_) bannerTimer_->cancel();
    bannerTimer_.reset();
    const auto& log = *services_.activityLog;
    const auto kind = log.activeKind();
    if (!kind) {
        adjustSize();
        return;
    }
    const QColor kindTint = tint(*kind);
    std::optional<std::string> since;
    if (log.activeSince())
        since = TLFormat::relativeTime(*log.activeSince(), coordinator_.clock()->now(),
                                       LocalizationStore::shared().locale());
    auto* capsule = new Surface(withOpacity(kindTint, 0.08), std::nullopt, bannerSlot_);
    auto* line = row(capsule, 6);
    line->setContentsMargins(0, 0, 6, 0);
    line->addWidget(new TLPrivacyBeacon(kindTint, std::string(symbolName(*kind)),
                                        LocalizationStore::shared().localized(titleKey(*kind)), since, true, capsule),
                    1);
    line->addWidget(symbolLabel("chevron.right", withOpacity(kindTint, 0.75), 11, capsule));
    capsule->setOnPress([this] {
        if (callbacks_.onOpenMainWindow) callbacks_.onOpenMainWindow(MainTab::privacy);
    });
    bannerSlot_->layout()->addWidget(capsule);
    banner_ = capsule;
    // The relative time is written again every 30 s.
    bannerTimer_ = coordinator_.mainActor()->postAfter(bannerRefresh, [this] { refreshBanner(); });
    adjustSize();
}

void MenuBarPanelView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (callbacks_.onHidden) callbacks_.onHidden();
}

}  // namespace tavlin
