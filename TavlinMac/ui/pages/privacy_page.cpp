#include "TavlinMac/ui/pages/privacy_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/alert_presenter.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/rounded_fill.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/failure_texts.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

// ---- the tables ----

PermissionTint permissionTint(PermissionRow row, const PermissionInputs& in) {
    using T = PermissionTint;
    switch (row) {
        case PermissionRow::accessibility:
            return in.trusted ? T::success : T::warning;
        case PermissionRow::screenRecording:
            return in.screenGranted ? T::success : T::accent;
        case PermissionRow::microphone:
            return in.micActive ? T::liveActivity : in.micInstalled ? T::success : T::accent;
        case PermissionRow::camera:
            return in.cameraStreaming       ? T::liveActivity
                   : in.cameraInstalled     ? T::success
                   : in.cameraNeedsApproval ? T::warning
                                            : T::accent;
    }
    return T::accent;
}

PermissionTrailing permissionTrailing(PermissionRow row, const PermissionInputs& in) {
    using T = PermissionTint;
    using A = PermissionAction;
    PermissionTrailing out;
    switch (row) {
        // Input control and screen capture come with the session Tavlin started in: no button here
        // (nor a restart in the same session) changes them, so these rows only say how things stand.
        case PermissionRow::accessibility:
            out.pill = in.trusted ? PermissionTrailing::Pill{"settings.permissions.granted", T::success}
                                  : PermissionTrailing::Pill{"settings.permissions.unavailable", T::warning};
            break;
        case PermissionRow::screenRecording:
            out.pill = in.screenGranted
                           ? PermissionTrailing::Pill{"settings.permissions.granted", T::success}
                           : PermissionTrailing::Pill{"settings.permissions.unavailable", T::accent};
            break;
        case PermissionRow::microphone:
            if (in.micBusy) {
                out.busy = true;
            } else if (in.micNeedsUpdate) {
                out.spacing = 6;
                out.buttons = {{"settings.permissions.update_mic", true, A::installMic},
                               {"settings.permissions.remove_mic", false, A::removeMic}};
            } else if (in.micInstalled) {
                out.pill = in.micActive ? PermissionTrailing::Pill{"privacy.perm.mic.active", T::liveActivity}
                                        : PermissionTrailing::Pill{"privacy.perm.mic.ready", T::success};
                out.buttons = {{"settings.permissions.remove_mic", false, A::removeMic}};
            } else {
                out.optionalNote = true;
                out.buttons = {{"settings.permissions.install_mic", false, A::installMic}};
            }
            break;
        case PermissionRow::camera:
            if (in.cameraBusy) {
                out.busy = true;
            } else if (in.cameraInstalled) {
                out.pill = in.cameraStreaming
                               ? PermissionTrailing::Pill{"privacy.perm.camera.active", T::liveActivity}
                               : PermissionTrailing::Pill{"privacy.perm.camera.ready", T::success};
                out.buttons = {{"privacy.perm.camera.remove", false, A::removeCamera}};
            } else if (in.cameraNeedsApproval) {
                out.spacing = 6;
                out.pill = PermissionTrailing::Pill{"privacy.perm.camera.approval", T::warning};
                out.buttons = {{"privacy.perm.camera.open_settings", true, A::openCameraSettings}};
            } else {
                out.optionalNote = true;
                out.buttons = {{"privacy.perm.camera.enable", false, A::enableCamera}};
            }
            break;
    }
    return out;
}

std::string permissionDescriptionKey(PermissionRow row, const PermissionInputs& in) {
    switch (row) {
        case PermissionRow::accessibility:
            return in.trusted ? "privacy.perm.ax.desc" : "privacy.perm.session_needed";
        case PermissionRow::screenRecording:
            // Reading the screen needs the X11 session only, not XTest.
            return in.screenGranted ? "privacy.perm.screen.desc" : "privacy.perm.screen.session_needed";
        case PermissionRow::microphone:
            return "privacy.perm.mic.desc";
        case PermissionRow::camera:
            return "privacy.perm.camera.desc";
    }
    return {};
}

std::string preLoginErrorText(const ServiceActionResult& failure) {
    // The service writes its texts in one language; each of its words has its remedy in the tables.
    return failureText(preLoginFailurePrefix, failure);
}

std::string preLoginDisplayManagerText(const PreLoginStatus& status) {
    const auto& strings = LocalizationStore::shared();
    return status.displayManager.empty()
               ? strings.localized("settings.prelogin.no_display_manager")
               : strings.format("settings.prelogin.unsupported_display_manager", {status.displayManager});
}

PreLoginLook preLoginLook(const PreLoginStatus& status, bool busy) {
    const bool installed = status.isAgentInstalled();
    // The unit is there without the devices it serves and no other user keeps it: it can be removed, or
    // installed again. While another user keeps it, this user simply has it off.
    const bool partial = status.preLoginPlistInstalled && !status.sharedMirrorReady && !status.otherUsersEnrolled;
    PreLoginLook look;
    if (installed) {
        look.symbol = "lock.open.iphone";
        look.tint = status.fileVaultEnabled || status.unsupportedDisplayManager ? PermissionTint::warning
                                                                                : PermissionTint::success;
    } else {
        look.symbol = "lock.iphone";
        look.tint = PermissionTint::accent;
    }
    const PreLoginControl turnOn = status.isInstalledInApplications
                                       ? (partial ? PreLoginControl::repair : PreLoginControl::enable)
                                       : PreLoginControl::relaunch;
    // Only LightDM's greeter starts the agent: elsewhere there is nothing to turn on, only to remove.
    const bool offerTurnOn = !status.unsupportedDisplayManager;
    if (busy)
        look.controls = {PreLoginControl::busy};
    else if (installed)
        look.controls = {PreLoginControl::disable};
    else if (partial)
        look.controls = offerTurnOn ? std::vector{PreLoginControl::disable, turnOn}
                                    : std::vector{PreLoginControl::disable};
    else if (offerTurnOn)
        look.controls = {turnOn};
    if (status.unsupportedDisplayManager)
        look.notice = PreLoginNotice::unsupportedDisplayManager;
    else if (installed)
        look.notice = status.fileVaultEnabled ? PreLoginNotice::diskEncryption : PreLoginNotice::ready;
    else if (partial)
        look.notice =
            status.isInstalledInApplications ? PreLoginNotice::partial : PreLoginNotice::partialRestart;
    else if (!status.isInstalledInApplications)
        look.notice = PreLoginNotice::moveHint;
    else
        look.notice = PreLoginNotice::none;
    return look;
}

// ---- the page ----

namespace {

QColor colorOf(PermissionTint tint) {
    switch (tint) {
        case PermissionTint::success:
            return TLColor::success();
        case PermissionTint::warning:
            return TLColor::warning();
        case PermissionTint::accent:
            return TLColor::accent();
        case PermissionTint::liveActivity:
            return TLColor::liveActivity();
    }
    return TLColor::accent();
}

// A holder of one child: the old one leaves the screen now and is deleted once control is back in
// the event loop (it may be the button whose click led here).
QWidget* holder(QWidget* parent) {
    auto* widget = new QWidget(parent);
    row(widget, 0);
    return widget;
}

void replaceChild(QWidget* holder, QWidget*& current, QWidget* next) {
    if (current) {
        holder->layout()->removeWidget(current);
        retire(current);
    }
    current = next;
    if (next) holder->layout()->addWidget(next);
}

QWidget* busyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    return bar;
}

}  // namespace

PrivacyPageView::PrivacyPageView(MacAppCoordinator& coordinator, std::shared_ptr<SensitiveActivityLog> activityLog,
                                 std::optional<bool> trustedOverride, QWidget* parent)
    : ScrollingPage(parent),
      coordinator_(coordinator),
      activityLog_(activityLog ? std::move(activityLog) : std::make_shared<SensitiveActivityLog>(coordinator)),
      trustedOverride_(trustedOverride),
      model_(std::make_unique<SettingsModel>(coordinator.state(), *coordinator.mainActor())),
      actionAlerts_(std::make_unique<ActionFailureAlerts>(this)),
      self_(std::make_shared<PrivacyPageView*>(this)) {
    addHeader("privacy.title", "privacy.subtitle");
    stack()->addWidget(buildActivity());
    stack()->addWidget(buildRemotePermissions());
    stack()->addWidget(buildSystemPermissions());
    stack()->addWidget(buildPreLogin());
    stack()->addStretch(1);

    // Every follow hands over its value at once on subscribing; the page is drawn once after the last.
    subscribing_ = true;
    followLanguage([this] {
        if (!subscribing_) refreshAll();
    });
    auto activity = std::function<void()>([this] {
        if (!subscribing_) refreshActivity();
    });
    follow(followDistinct(activityLog_->events, activity));
    follow(followDistinct(activityLog_->activeKind, activity));
    follow(followDistinct(activityLog_->activeSince, activity));
    auto permissions = std::function<void()>([this] {
        if (!subscribing_) refreshPermissions();
    });
    follow(followDistinct(model_->allowRemoteScreenshots, permissions));
    follow(followDistinct(model_->allowRemoteFileBrowsing, permissions));
    follow(followDistinct(model_->axTrusted, permissions));
    follow(followDistinct(model_->screenRecordingGranted, permissions));
    follow(followDistinct(model_->wirelessMicDriverInstalled, permissions));
    follow(followDistinct(model_->wirelessMicDriverNeedsUpdate, permissions));
    follow(followDistinct(model_->wirelessMicActive, permissions));
    follow(followDistinct(model_->wirelessMicBusy, permissions));
    follow(followDistinct(model_->wirelessCameraInstalled, permissions));
    follow(followDistinct(model_->wirelessCameraNeedsApproval, permissions));
    follow(followDistinct(model_->wirelessCameraStreaming, permissions));
    follow(followDistinct(model_->wirelessCameraBusy, permissions));
    auto preLogin = std::function<void()>([this] {
        if (!subscribing_) refreshPreLogin();
    });
    follow(followDistinct(model_->preLoginStatus, preLogin));
    follow(followDistinct(model_->preLoginBusy, preLogin));
    subscribing_ = false;
    refreshAll();
    follow(followDistinct(model_->preLoginError, std::function<void()>([this] { refreshError(); })));
    armTick();
}

PrivacyPageView::~PrivacyPageView() {
    stopFollowing();
    if (tick_) tick_->cancel();
    self_.reset();
    if (alert_) alert_->close();
    if (relaunchAlert_) relaunchAlert_->close();
}

QWidget* PrivacyPageView::buildActivity() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 8);
    live_ = new QWidget(content);
    liveLayout_ = tavlin::column(live_, 0);
    history_ = new QWidget(content);
    historyLayout_ = tavlin::column(history_, 2);
    column->addWidget(live_);
    column->addWidget(history_);
    return section("privacy.section.activity", 12, content);
}

void PrivacyPageView::refreshActivity() {
    if (!liveLayout_) return;
    const auto& store = LocalizationStore::shared();
    const double now = coordinator_.clock() ? coordinator_.clock()->now() : 0;
    // The live part: the active kind's beacon, or the idle row.
    QWidget* nextLive = nullptr;
    beacon_ = nullptr;
    idle_ = nullptr;
    if (const auto kind = activityLog_->activeKind()) {
        nextLive = new QWidget(live_);
        auto* row = new QHBoxLayout(nextLive);
        row->setContentsMargins(6, 4, 6, 4);
        row->setSpacing(12);
        std::optional<std::string> since;
        if (const auto at = activityLog_->activeSince()) since = TLFormat::relativeTime(*at, now, store.locale());
        auto* beacon = new TLPrivacyBeacon(tint(*kind), std::string(symbolName(*kind)), store.localized(titleKey(*kind)),
                                           since, true, nextLive);
        row->addWidget(beacon);
        row->addStretch(1);
        beacon_ = beacon;
    } else {
        nextLive = new QWidget(live_);
        auto* row = new QHBoxLayout(nextLive);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(10);
        row->addWidget(new TLStatusLight(TLColor::success(), 0.9, nextLive));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* idleTitle = new QLabel(textOf("privacy.activity.idle"), nextLive);
        setLabelStyle(idleTitle, TLFont::bodyEmphasis(), TLColor::textPrimary());
        auto* idleSub = new QLabel(textOf("privacy.activity.idle_sub"), nextLive);
        setLabelStyle(idleSub, TLFont::small(), TLColor::textTertiary());
        texts->addWidget(idleTitle);
        texts->addWidget(idleSub);
        row->addLayout(texts);
        row->addStretch(1);
        idle_ = nextLive;
    }
    QWidget* oldLive = liveLayout_->count() ? liveLayout_->itemAt(0)->widget() : nullptr;
    replaceChild(live_, oldLive, nextLive);

    // The history: newest first, or the empty line.
    QWidget* nextHistory = new QWidget(history_);
    auto* list = tavlin::column(nextHistory, 2);
    historyLabels_.clear();
    emptyLog_ = nullptr;
    const auto& events = activityLog_->events();
    if (events.empty()) {
        emptyLog_ = new QLabel(textOf("privacy.activity.empty_log"), nextHistory);
        setLabelStyle(emptyLog_, TLFont::small(), TLColor::textTertiary());
        emptyLog_->setContentsMargins(8, 0, 8, 2);
        list->addWidget(emptyLog_);
    } else {
        auto* header = new QLabel(textOf("privacy.activity.recent_header"), nextHistory);
        setLabelStyle(header, TLFont::small(), TLColor::textTertiary());
        header->setContentsMargins(10, 6, 10, 2);
        list->addWidget(header);
        for (const auto& event : events) {
            auto* row = new TLRow(38, 10, 4, true, nextHistory);
            auto* layout = static_cast<QHBoxLayout*>(row->layout());
            layout->addWidget(new TLIconTile(std::string(symbolName(event.kind)), tint(event.kind), std::nullopt, 26, row));
            auto* name = new QLabel(textOf(titleKey(event.kind)), row);
            setLabelStyle(name, TLFont::body(), TLColor::textPrimary());
            layout->addWidget(name, 1);
            auto* when = new QLabel(QString::fromStdString(TLFormat::relativeTime(event.timestamp, now, store.locale())), row);
            QFont small = TLFont::small();
            small.setStyleHint(QFont::TypeWriter);
            setLabelStyle(when, small, TLColor::textTertiary());
            layout->addWidget(when);
            list->addWidget(row);
            historyLabels_.emplace_back(name, when);
        }
    }
    QWidget* oldHistory = historyLayout_->count() ? historyLayout_->itemAt(0)->widget() : nullptr;
    replaceChild(history_, oldHistory, nextHistory);
}

std::vector<std::pair<QString, QString>> PrivacyPageView::historyRows() const {
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [name, when] : historyLabels_) rows.emplace_back(name->text(), when->text());
    return rows;
}

void PrivacyPageView::armTick() {
    auto actor = coordinator_.mainActor();
    if (!actor) return;
    std::weak_ptr<PrivacyPageView*> weak = self_;
    // Relative times move on every 30 s, not on a finer clock.
    tick_ = actor->postAfter(relativeTimeInterval, [weak] {
        if (auto self = weak.lock()) {
            (*self)->refreshActivity();
            (*self)->armTick();
        }
    });
}

QWidget* PrivacyPageView::buildRemotePermissions() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 2);
    struct Spec {
        const char* symbol;
        const char* title;
        const char* description;
        TLSwitch** toggle;
        std::function<void(bool)> write;
    };
    const Spec specs[] = {
        {"camera.viewfinder", "settings.remote_screenshots", "settings.remote_screenshots.desc", &screenshotsSwitch_,
         [this](bool on) { coordinator_.setAllowRemoteScreenshots(on); }},
        {"folder", "settings.remote_file_browsing", "settings.remote_file_browsing.desc", &fileBrowsingSwitch_,
         [this](bool on) { coordinator_.setAllowRemoteFileBrowsing(on); }},
    };
    for (const Spec& spec : specs) {
        auto* row = new TLRow(44, 10, 6, true, content);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        layout->addWidget(new TLIconTile(spec.symbol, TLColor::accent(), TLColor::accentSoft(), 28, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        addTitleAndDescription(texts, spec.title, spec.description);
        layout->addLayout(texts, 1);
        auto* toggle = new TLSwitch(row);
        // The switch shows what the slice follows of the coordinator.
        toggle->setControlled(true);
        QObject::connect(toggle, &TLSwitch::toggleRequested, [write = spec.write](bool on) { write(on); });
        layout->addWidget(toggle);
        *spec.toggle = toggle;
        column->addWidget(row);
    }
    return section("privacy.section.remote_permissions", 8, content);
}

QWidget* PrivacyPageView::buildSystemPermissions() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 2);
    const char* titles[] = {"settings.permissions.accessibility", "settings.permissions.screen_recording",
                            "settings.permissions.wireless_mic", "privacy.perm.camera.title"};
    for (int i = 0; i < 4; ++i) {
        auto* row = new TLRow(44, 10, 6, true, content);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        tileHolders_[i] = holder(row);
        layout->addWidget(tileHolders_[i]);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(keyLabel(titles[i], TLFont::bodyEmphasis(), TLColor::textPrimary()));
        // The description follows the row's state: refreshPermissions writes it.
        descriptions_[i] = new QLabel(row);
        setLabelStyle(descriptions_[i], TLFont::caption(), TLColor::textSecondary());
        descriptions_[i]->setWordWrap(true);
        texts->addWidget(descriptions_[i]);
        layout->addLayout(texts, 1);
        trailingHolders_[i] = holder(row);
        layout->addWidget(trailingHolders_[i]);
        column->addWidget(row);
    }
    return section("privacy.section.system_permissions", 8, content);
}

PermissionInputs PrivacyPageView::permissionInputs() const {
    PermissionInputs in;
    in.trusted = trustedOverride_.value_or(model_->axTrusted());
    in.screenGranted = model_->screenRecordingGranted();
    in.micActive = model_->wirelessMicActive();
    in.micInstalled = model_->wirelessMicDriverInstalled();
    in.micNeedsUpdate = model_->wirelessMicDriverNeedsUpdate();
    in.micBusy = model_->wirelessMicBusy();
    in.cameraStreaming = model_->wirelessCameraStreaming();
    in.cameraInstalled = model_->wirelessCameraInstalled();
    in.cameraNeedsApproval = model_->wirelessCameraNeedsApproval();
    in.cameraBusy = model_->wirelessCameraBusy();
    return in;
}

void PrivacyPageView::runTrailingAction(PermissionAction action) {
    switch (action) {
        case PermissionAction::installMic:
            coordinator_.installWirelessMicDriver(actionAlerts_->reporter(DeskAction::micInstall));
            break;
        case PermissionAction::removeMic:
            coordinator_.uninstallWirelessMicDriver(actionAlerts_->reporter(DeskAction::micRemove));
            break;
        case PermissionAction::enableCamera:
            coordinator_.enableWirelessCamera(actionAlerts_->reporter(DeskAction::cameraOn));
            break;
        case PermissionAction::removeCamera:
            coordinator_.disableWirelessCamera(actionAlerts_->reporter(DeskAction::cameraOff));
            break;
        case PermissionAction::openCameraSettings:
            // The camera brings up its setup guide as it opens the approval.
            if (coordinator_.cameraBridge()) coordinator_.cameraBridge()->openExtensionSettings(true);
            break;
    }
}

void PrivacyPageView::refreshPermissions() {
    if (!screenshotsSwitch_ || !tileHolders_[3]) return;
    screenshotsSwitch_->setOn(model_->allowRemoteScreenshots());
    fileBrowsingSwitch_->setOn(model_->allowRemoteFileBrowsing());
    const auto in = permissionInputs();
    const char* symbols[] = {"hand.raised.fingers.spread.fill", "rectangle.dashed.badge.record", "mic.fill",
                             "video.fill"};
    for (int i = 0; i < 4; ++i) {
        const auto row = static_cast<PermissionRow>(i);
        QWidget* currentTile = tileHolders_[i]->layout()->count() ? tileHolders_[i]->layout()->itemAt(0)->widget() : nullptr;
        replaceChild(tileHolders_[i], currentTile,
                     new TLIconTile(symbols[i], colorOf(permissionTint(row, in)), std::nullopt, 28, tileHolders_[i]));
        descriptions_[i]->setText(textOf(permissionDescriptionKey(row, in)));

        const auto look = permissionTrailing(row, in);
        auto* group = new QWidget(trailingHolders_[i]);
        auto* layout = tavlin::row(group, look.spacing);
        if (look.busy) {
            layout->setContentsMargins(8, 0, 8, 0);
            layout->addWidget(busyIndicator(group));
        }
        if (look.pill) {
            const QColor color = colorOf(look.pill->tint);
            layout->addWidget(new TLPillBadge(textOf(look.pill->key), std::nullopt, std::nullopt, color,
                                              withOpacity(color, 0.14), group));
        }
        if (look.optionalNote) {
            auto* note = new QLabel(textOf("settings.permissions.optional"), group);
            setLabelStyle(note, TLFont::small(), TLColor::textTertiary());
            layout->addWidget(note);
        }
        for (const auto& button : look.buttons) {
            TLStyledButton* widget = button.primary
                                         ? static_cast<TLStyledButton*>(new TLPrimaryButton(textOf(button.key), true, false, group))
                                         : new TLSecondaryButton(textOf(button.key), true, false, std::nullopt, group);
            QObject::connect(widget, &QAbstractButton::clicked,
                             [this, action = button.action] { runTrailingAction(action); });
            layout->addWidget(widget);
        }
        replaceChild(trailingHolders_[i], trailing_[i], group);
    }
}

QWidget* PrivacyPageView::buildPreLogin() {
    auto* content = new QWidget;
    auto* column = tavlin::column(content, 12);
    auto* header = new QWidget(content);
    auto* row = tavlin::row(header, 12);
    preLoginTileHolder_ = holder(header);
    row->addWidget(preLoginTileHolder_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    addTitleAndDescription(texts, "settings.prelogin.title", "settings.prelogin.desc");
    row->addLayout(texts, 1);
    preLoginTrailingHolder_ = holder(header);
    row->addWidget(preLoginTrailingHolder_);
    column->addWidget(header);
    preLoginNoticeHolder_ = holder(content);
    column->addWidget(preLoginNoticeHolder_);
    return section("privacy.section.prelogin", 14, content);
}

void PrivacyPageView::refreshPreLogin() {
    if (!preLoginTileHolder_) return;
    const auto look = preLoginLook(model_->preLoginStatus(), model_->preLoginBusy());
    QWidget* currentTile =
        preLoginTileHolder_->layout()->count() ? preLoginTileHolder_->layout()->itemAt(0)->widget() : nullptr;
    replaceChild(preLoginTileHolder_, currentTile,
                 new TLIconTile(look.symbol, colorOf(look.tint), std::nullopt, 28, preLoginTileHolder_));

    auto* group = new QWidget(preLoginTrailingHolder_);
    auto* layout = tavlin::row(group, 8);
    for (PreLoginControl control : look.controls) {
        switch (control) {
            case PreLoginControl::busy:
                layout->addWidget(busyIndicator(group));
                break;
            case PreLoginControl::disable: {
                auto* button = new TLSecondaryButton(textOf("settings.prelogin.disable"), true, false, std::nullopt, group);
                QObject::connect(button, &QAbstractButton::clicked, [this] { coordinator_.disablePreLoginUnlock(); });
                layout->addWidget(button);
                break;
            }
            case PreLoginControl::enable:
            case PreLoginControl::repair: {
                auto* button = new TLPrimaryButton(textOf("settings.prelogin.enable"), true, false, group);
                QObject::connect(button, &QAbstractButton::clicked, [this] { coordinator_.enablePreLoginUnlock(); });
                layout->addWidget(button);
                break;
            }
            case PreLoginControl::relaunch: {
                auto* button = new TLPrimaryButton(textOf("settings.permissions.relaunch"), true, false, group);
                QObject::connect(button, &QAbstractButton::clicked, [this] { relaunch(); });
                layout->addWidget(button);
                break;
            }
        }
    }
    replaceChild(preLoginTrailingHolder_, preLoginTrailing_, group);

    QWidget* notice = nullptr;
    switch (look.notice) {
        case PreLoginNotice::none:
            break;
        case PreLoginNotice::diskEncryption: {
            // No button: the disk's encryption is set up outside this program.
            auto* box = new RoundedFill(withOpacity(TLColor::warning(), 0.1), 12, preLoginNoticeHolder_);
            auto* boxRow = new QHBoxLayout(box);
            boxRow->setContentsMargins(12, 12, 12, 12);
            boxRow->setSpacing(10);
            auto* icon = new TLIconTile("exclamationmark.shield.fill", TLColor::warning(), std::nullopt, 16, box);
            boxRow->addWidget(icon, 0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(4);
            auto* first = new QLabel(textOf("settings.prelogin.filevault_notice"), box);
            setLabelStyle(first, TLFont::caption(), TLColor::textPrimary());
            first->setWordWrap(true);
            auto* second = new QLabel(textOf("settings.prelogin.sleep_hint"), box);
            setLabelStyle(second, TLFont::small(), TLColor::textSecondary());
            second->setWordWrap(true);
            lines->addWidget(first);
            lines->addWidget(second);
            boxRow->addLayout(lines, 1);
            notice = box;
            break;
        }
        case PreLoginNotice::ready:
            notice = new TLNotice(TLColor::success(), "checkmark.circle.fill", "",
                                  LocalizationStore::shared().localized("settings.prelogin.ready_badge"),
                                  preLoginNoticeHolder_);
            break;
        case PreLoginNotice::moveHint:
            notice = new TLNotice(TLColor::warning(), "info.circle.fill", "",
                                  LocalizationStore::shared().localized("settings.prelogin.move_to_apps_hint"),
                                  preLoginNoticeHolder_);
            break;
        case PreLoginNotice::partial:
        case PreLoginNotice::partialRestart:
            notice = new TLNotice(
                TLColor::warning(), "exclamationmark.triangle.fill", "",
                LocalizationStore::shared().localized(look.notice == PreLoginNotice::partial
                                                          ? "settings.prelogin.partial_notice"
                                                          : "settings.prelogin.partial_notice_restart"),
                preLoginNoticeHolder_);
            break;
        case PreLoginNotice::unsupportedDisplayManager:
            notice =
                new TLNotice(TLColor::warning(), "info.circle.fill", "",
                             preLoginDisplayManagerText(model_->preLoginStatus()), preLoginNoticeHolder_);
            break;
    }
    replaceChild(preLoginNoticeHolder_, preLoginNotice_, notice);
    preLoginNoticeHolder_->setVisible(notice != nullptr);
}

void PrivacyPageView::refreshError() {
    if (alert_) {
        alert_->close();
        alert_.reset();
    }
    const auto& error = model_->preLoginError();
    if (!error) return;
    alert_ = AlertPresenter::shared().present(
        this, messageAlert(LocalizationStore::shared(), "settings.prelogin.error_title",
                           error->message == "unsupported_display_manager"
                               ? preLoginDisplayManagerText(model_->preLoginStatus())
                               : preLoginErrorText(*error),
                           "settings.ok", [this] {
                               alert_.reset();
                               coordinator_.clearPreLoginError();
                           }));
}

void PrivacyPageView::relaunch() {
    std::weak_ptr<PrivacyPageView*> weak = self_;
    coordinator_.relaunchApp([weak](const ServiceActionResult& failure) {
        auto self = weak.lock();
        if (!self) return;
        PrivacyPageView* page = *self;
        if (page->relaunchAlert_) page->relaunchAlert_->close();
        page->relaunchAlert_ = AlertPresenter::shared().present(
            page, messageAlert(LocalizationStore::shared(), "settings.relaunch_error.title",
                               relaunchFailureText(failure), "settings.ok", [weak] {
                                   if (auto again = weak.lock()) (*again)->relaunchAlert_.reset();
                               }));
    });
}

void PrivacyPageView::refreshAll() {
    refreshActivity();
    refreshPermissions();
    refreshPreLogin();
}

void PrivacyPageView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (event->spontaneous()) return;
    coordinator_.refreshSystemStatus();
    coordinator_.refreshPreLoginStatus(true, false);
}

}  // namespace tavlin
