#include "TavlinMac/ui/onboarding/onboarding_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/alert_presenter.h"
#include "TavlinMac/ui/components/connect_qr_card.h"
#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/components/tl_surfaces.h"
#include "TavlinMac/ui/components/view_transitions.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"
#include "TavlinMac/ui/onboarding/onboarding_illustrations.h"
#include "TavlinMac/ui/onboarding/onboarding_model.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/strings/failure_texts.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

QFont headingFont(int pixels) {
    QFont font = TLFont::title();
    font.setPixelSize(pixels);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = TLFont::body();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QFont& font, const QColor& color, Qt::Alignment alignment, bool wrap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    setLabelColor(label, color);
    label->setAlignment(alignment);
    label->setWordWrap(wrap);
    return label;
}

// The step indicator: one capsule per step, the current one long and filled.
class ProgressCapsules final : public QWidget {
  public:
    ProgressCapsules(const OnboardingView& view, QWidget* parent) : QWidget(parent), view_(view) {
        setFixedSize(18 + 6 + 6 + 2 * 8, 6);
    }
    std::vector<int> widths() const {
        std::vector<int> out;
        for (int raw = 0; raw < 3; ++raw) out.push_back(raw == int(view_.step()) ? 18 : 6);
        return out;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        double x = 0;
        const int current = int(view_.step());
        for (int raw = 0; raw < 3; ++raw) {
            const int width = raw == current ? 18 : 6;
            p.setBrush(raw == current ? TLColor::accent()
                       : raw < current ? withOpacity(TLColor::accent(), 0.45)
                                       : TLColor::strongHairline());
            p.drawRoundedRect(QRectF(x, 0, width, 6), 3, 3);
            x += width + 8;
        }
    }

  private:
    const OnboardingView& view_;
};

// The permission step's status mark: a still warning dot while the session cannot be controlled
// (nothing is waited for: the session is what it is until Tavlin starts in another), or the check.
class StatusMark final : public QWidget {
  public:
    explicit StatusMark(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
    void setGranted(bool granted) {
        if (granted == granted_) return;
        granted_ = granted;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (granted_) {
            p.drawPixmap(QRect(0, 0, 14, 14), tintedSymbol("checkmark.circle.fill", TLColor::success(), 14,
                                                           devicePixelRatioF()));
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(TLColor::warning());
        p.drawEllipse(QRectF(3, 3, 8, 8));
    }

  private:
    bool granted_ = false;
};

// The permission step's picture: the input-control symbol on a soft rounded square, green while the
// session can be controlled, in the warning colour while it cannot.
class InputControlMark final : public QWidget {
  public:
    static constexpr int side = 72;
    explicit InputControlMark(QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }
    void setGranted(bool granted) {
        if (granted == granted_) return;
        granted_ = granted;
        update();
    }
    QColor tint() const { return granted_ ? TLColor::success() : TLColor::warning(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tint(), 0.14));
        p.drawRoundedRect(QRectF(rect()), 18, 18);
        const int symbol = 34;
        const QRect at((side - symbol) / 2, (side - symbol) / 2, symbol, symbol);
        p.drawPixmap(at,
                     tintedSymbol("hand.raised.fingers.spread.fill", tint(), symbol, devicePixelRatioF()));
    }

  private:
    bool granted_ = false;
};

// The done step's badge: a soft green glow, a green disc and a white check; it enters growing from
// 0.8 and fading in, or stands there at once under reduced motion.
class DoneBadge final : public QWidget {
  public:
    explicit DoneBadge(QWidget* parent) : QWidget(parent), entrance_(new QVariantAnimation(this)) {
        setFixedSize(120, 84);
        entrance_->setStartValue(0.0);
        entrance_->setEndValue(1.0);
        entrance_->setDuration(400);
        QEasingCurve spring(QEasingCurve::OutBack);
        spring.setOvershoot(1.4);
        entrance_->setEasingCurve(spring);
        connect(entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            progress_ = v.toDouble();
            update();
        });
    }
    void enter(bool animated) {
        if (animated) {
            entrance_->start();
        } else {
            entrance_->stop();
            progress_ = 1.0;
            update();
        }
    }
    double progress() const { return progress_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        const double scale = 0.8 + 0.2 * progress_;
        p.scale(scale, scale);
        p.setOpacity(std::clamp(progress_, 0.0, 1.0));
        const QColor success = TLColor::success();
        QRadialGradient glow(QPointF(0, 0), 56);
        glow.setColorAt(12.0 / 56.0, withOpacity(success, 0.28));
        glow.setColorAt(1.0, withOpacity(success, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), 54, 54);
        p.setBrush(success);
        p.drawEllipse(QPointF(0, 0), 32, 32);
        p.drawPixmap(QRectF(-14, -14, 28, 28).toRect(), tintedSymbol("checkmark", Qt::white, 28, devicePixelRatioF()));
    }

  private:
    double progress_ = 0;
    QVariantAnimation* entrance_;
};

// A feature tile of the done step: a rounded card of 300 × 64.
class TileFrame final : public QWidget {
  public:
    explicit TileFrame(QWidget* parent) : QWidget(parent) {
        setFixedSize(OnboardingView::tileWidth, OnboardingView::tileHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
        p.setPen(QPen(withOpacity(TLColor::textPrimary(), 0.08), 0.75));
        p.setBrush(TLColor::cardFill());
        p.drawRoundedRect(r, 13, 13);
    }
};

// A numbered instruction's number: on a soft accent disc of 22 px.
class NumberDisc final : public QWidget {
  public:
    NumberDisc(QString number, QWidget* parent) : QWidget(parent), number_(std::move(number)) {
        setFixedSize(22, 22);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(TLColor::accent(), 0.15));
        p.drawEllipse(QRectF(rect()));
        p.setPen(TLColor::accent());
        p.setFont(systemFont(12, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, number_);
    }

  private:
    QString number_;
};

QColor tileTint(bool success) {
    return success ? TLColor::success() : TLColor::accent();
}

}  // namespace

struct OnboardingView::Tile {
    std::string symbol;
    std::string titleKey;
    std::string subtitleKey;
    QHBoxLayout* layout = nullptr;
    TLIconTile* icon = nullptr;
    QColor tint;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QWidget* control = nullptr;
    std::string controlSpec;
};

std::optional<OnboardingView::Step> OnboardingView::stepFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return Step(raw);
}

OnboardingView::OnboardingView(MacAppCoordinator& coordinator, Options options, QWidget* parent)
    : QWidget(parent),
      coordinator_(coordinator),
      actor_(*coordinator.mainActor()),
      options_(std::move(options)),
      model_(std::make_unique<OnboardingModel>(coordinator)),
      reduceMotion_(MotionPreference::reduceMotion()),
      actionAlerts_(std::make_unique<ActionFailureAlerts>(this)) {
    step_ = options_.previewStepOverride.value_or(
        options_.step.value_or(coordinator.state().axTrusted() ? Step::pair : Step::permission));
    baselineDeviceCount_ =
        options_.baselineDeviceCount.value_or(static_cast<int>(coordinator.state().devices().size()));
    copiedLook_ = std::make_unique<CopiedLook>(actor_, [this] { refreshPair(); });
    setMinimumSize(minimumWidth, minimumHeight);
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* backdrop = new TLWindowBackdrop(this);
    outer->addWidget(backdrop);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(36, 28, 36, 0);
    column->setSpacing(0);
    progress_ = new ProgressCapsules(*this, backdrop);
    column->addWidget(progress_, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addStretch(1);
    steps_ = new TransitionStack(coordinator.mainActor(), coordinator.clock(), backdrop);
    steps_->setMaximumWidth(660);
    steps_->addWidget(buildPermissionStep());
    steps_->addWidget(buildPairStep());
    steps_->addWidget(buildDoneStep());
    // The first two steps rise 6 points into place as they fade in and sink as they fade out; the
    // summary grows from 98 % about its centre.
    steps_->setMotion(steps_->widget(int(Step::permission)), ViewMotion{stepOffset, 0, 1, false});
    steps_->setMotion(steps_->widget(int(Step::pair)), ViewMotion{stepOffset, 0, 1, false});
    steps_->setMotion(steps_->widget(int(Step::done)), ViewMotion{0, 0, doneStepScale, false});
    column->addWidget(steps_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addSpacing(18);
    steps_->setCurrentIndex(int(step_));

    // Every fact the steps show redraws them; the two that move the flow have handlers of their own.
    auto redraw = [this] {
        refreshPermission();
        refreshPair();
        refreshDone();
    };
    auto follow = [this, redraw](const auto& published) {
        subscriptions_.emplace_back(published.follow(redraw));
    };
    const OnboardingModel& m = *model_;
    follow(m.screenRecordingGranted);
    follow(m.latestDeviceName);
    follow(m.loginItemEnabled);
    follow(m.hasLANNetwork);
    follow(m.hasUSBNetwork);
    follow(m.wirelessMicInstalled);
    follow(m.wirelessMicBusy);
    follow(m.wirelessCameraInstalled);
    follow(m.wirelessCameraNeedsApproval);
    follow(m.wirelessCameraBusy);
    follow(m.preLoginEnabled);
    follow(m.preLoginNeedsRestart);
    follow(m.preLoginBusy);
    follow(m.preLoginUnsupportedManager);
    follow(m.foldersAuthorized);
    subscriptions_.emplace_back(followChanges(m.axTrusted, [this, first = std::make_shared<bool>(true)](bool trusted) {
        refreshPermission();
        if (std::exchange(*first, false)) return;
        if (!isPreviewMode() && step_ == Step::permission && trusted) scheduleAXAdvance();
    }));
    subscriptions_.emplace_back(followChanges(m.deviceCount, [this, first = std::make_shared<bool>(true)](int count) {
        if (std::exchange(*first, false)) return;
        if (!isPreviewMode() && step_ == Step::pair && baselineDeviceCount_ < count) setStep(Step::done);
    }));
    subscriptions_.emplace_back(LocalizationStore::shared().languagePublished().follow([this] { refreshLanguage(); }));
    if (step_ == Step::done) setStep(Step::done);
}

OnboardingView::~OnboardingView() {
    if (statusTimer_) statusTimer_->cancel();
    if (advanceTimer_) advanceTimer_->cancel();
    if (loginAlert_) loginAlert_->close();
    if (relaunchAlert_) relaunchAlert_->close();
    subscriptions_.clear();
}

bool OnboardingView::granted() const {
    return options_.previewGrantedOverride.value_or(model_->axTrusted());
}

bool OnboardingView::isPreviewMode() const {
    return options_.previewGrantedOverride.has_value() || options_.previewStepOverride.has_value();
}

void OnboardingView::finish() {
    coordinator_.defaults()->setBool(completedKey, true);
    if (options_.onContinue) options_.onContinue();
}

// ---- the flow ----

void OnboardingView::showEvent(QShowEvent*) {
    onScreen_ = true;
    if (!isPreviewMode() && !statusTimer_) statusTick();
}

void OnboardingView::hideEvent(QHideEvent*) {
    onScreen_ = false;
    if (statusTimer_) statusTimer_->cancel();
    statusTimer_.reset();
}

void OnboardingView::statusTick() {
    statusTimer_.reset();
    // The refresh goes on on every step: permissions granted and installs finished elsewhere reach
    // the done step's tiles too. Only the advance out of the permission step happens once.
    coordinator_.refreshSystemStatus();
    if (step_ == Step::permission && model_->axTrusted()) scheduleAXAdvance();
    if (onScreen_) statusTimer_ = actor_.postAfter(statusInterval, [this] { statusTick(); });
}

void OnboardingView::scheduleAXAdvance() {
    if (didScheduleAXAdvance_ || step_ != Step::permission) return;
    didScheduleAXAdvance_ = true;
    advanceTimer_ = actor_.postAfter(axAdvanceDelay, [this] {
        advanceTimer_.reset();
        if (step_ != Step::permission) return;
        baselineDeviceCount_ = model_->deviceCount();
        setStep(model_->deviceCount() >= 1 ? Step::done : Step::pair);
    });
}

void OnboardingView::setStep(Step step) {
    step_ = step;
    steps_->switchTo(steps_->widget(int(step)), stepSeconds);
    progress_->update();
    if (step == Step::done) {
        if (!doneBadgeEntered_) {
            doneBadgeEntered_ = true;
            static_cast<DoneBadge*>(doneBadge_)->enter(!reduceMotion_);
        }
        setFocus();
    }
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    if (step_ == Step::done && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::vector<int> OnboardingView::progressWidths() const {
    return static_cast<ProgressCapsules*>(progress_)->widths();
}

void OnboardingView::refreshLanguage() {
    // The controls carry their texts: make them anew.
    for (auto& tile : tiles_) tile->controlSpec.clear();
    refreshPermission();
    refreshPair();
    refreshDone();
}

// ---- the permission step ----

QWidget* OnboardingView::buildPermissionStep() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addStretch(1);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    permissionTitle_ = makeLabel(headingFont(22), TLColor::textPrimary(), Qt::AlignCenter, true, page);
    permissionSubtitle_ = makeLabel(TLFont::body(), TLColor::textSecondary(), Qt::AlignCenter, true, page);
    // A wrapping label centred in a column takes its one-line width: give it the width it wraps at.
    permissionSubtitle_->setFixedWidth(440);
    heading->addWidget(permissionTitle_, 0, Qt::AlignHCenter);
    heading->addWidget(permissionSubtitle_, 0, Qt::AlignHCenter);
    layout->addLayout(heading);

    sessionMark_ = new InputControlMark(page);
    layout->addWidget(sessionMark_, 0, Qt::AlignHCenter);

    auto* status = new QHBoxLayout;
    status->setSpacing(7);
    statusIcon_ = new StatusMark(page);
    statusText_ = makeLabel(TLFont::small(), TLColor::textSecondary(), Qt::AlignVCenter, false, page);
    status->addStretch(1);
    status->addWidget(statusIcon_);
    status->addWidget(statusText_);
    status->addStretch(1);
    layout->addLayout(status);

    // Whether the session can be controlled is settled when Tavlin starts: nothing here can change
    // it, so the step says what would and offers the way past it.
    waitingRow_ = new QWidget(page);
    auto* waiting = new QHBoxLayout(waitingRow_);
    waiting->setContentsMargins(0, 2, 0, 0);
    waiting->setSpacing(14);
    retoggleHint_ = makeLabel(TLFont::small(), TLColor::textTertiary(), Qt::AlignVCenter, false, waitingRow_);
    permissionSkip_ = new TLTextButton(textOf("onboarding.permission.skip"), true, waitingRow_);
    connect(permissionSkip_, &QAbstractButton::clicked, this, [this] { finish(); });
    waiting->addStretch(1);
    waiting->addWidget(retoggleHint_);
    waiting->addWidget(permissionSkip_);
    waiting->addStretch(1);
    layout->addWidget(waitingRow_);
    layout->addStretch(1);
    return page;
}

void OnboardingView::refreshPermission() {
    if (!permissionTitle_) return;
    const bool isGranted = granted();
    permissionTitle_->setText(textOf(isGranted ? "onboarding.permission.granted_title" : "onboarding.title"));
    permissionSubtitle_->setText(
        textOf(isGranted ? "onboarding.permission.granted_subtitle" : "onboarding.permission.subtitle"));
    static_cast<InputControlMark*>(sessionMark_)->setGranted(isGranted);
    static_cast<StatusMark*>(statusIcon_)->setGranted(isGranted);
    statusText_->setText(textOf(isGranted ? "onboarding.status.granted" : "onboarding.status.unavailable"));
    setLabelColor(statusText_, isGranted ? TLColor::success() : TLColor::warning());
    retoggleHint_->setText(textOf("onboarding.permission.retoggle_hint"));
    permissionSkip_->setText(textOf("onboarding.permission.skip"));
    waitingRow_->setVisible(!isGranted);
}

QString OnboardingView::permissionText() const {
    return permissionTitle_->text();
}

QString OnboardingView::permissionSubtitle() const {
    return permissionSubtitle_->text();
}

QString OnboardingView::statusText() const {
    return statusText_->text();
}

QString OnboardingView::retoggleHint() const {
    return retoggleHint_->text();
}

// ---- the pair step ----

QWidget* OnboardingView::buildPairStep() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(44);
    row->addStretch(1);

    auto* left = new QVBoxLayout;
    left->setSpacing(14);
    auto* qr = new QWidget(page);
    viewfinder_ = new QRViewfinderFrame(244, reduceMotion_, qr);
    qr->setFixedSize(viewfinder_->size());
    cardArea_ = new ConnectQRCardView(coordinator_, 224, 20, qr);
    cardArea_->setGeometry((qr->width() - 224) / 2, (qr->height() - 224) / 2, 224, 224);
    left->addWidget(qr, 0, Qt::AlignHCenter);
    left->addWidget(new PairCountdownLeafView(coordinator_, 224, page), 0, Qt::AlignHCenter);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    wifiBadge_ = new TLPillBadge({}, std::nullopt, std::nullopt, TLColor::textSecondary(), TLColor::hairline(), page);
    usbBadge_ = new TLPillBadge({}, std::nullopt, std::nullopt, TLColor::textSecondary(), TLColor::hairline(), page);
    badges->addStretch(1);
    badges->addWidget(wifiBadge_);
    badges->addWidget(usbBadge_);
    badges->addStretch(1);
    left->addLayout(badges);
    row->addLayout(left);

    auto* rightBox = new QWidget(page);
    rightBox->setFixedWidth(248);
    auto* right = new QVBoxLayout(rightBox);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(20);
    right->addStretch(1);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    pairTitle_ = makeLabel(headingFont(22), TLColor::textPrimary(), Qt::AlignLeft, true, rightBox);
    pairSubtitle_ = makeLabel(TLFont::body(), TLColor::textSecondary(), Qt::AlignLeft, true, rightBox);
    heading->addWidget(pairTitle_);
    heading->addWidget(pairSubtitle_);
    right->addLayout(heading);
    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(0, 4, 0, 4);
    steps->setSpacing(16);
    for (const char* number : {"1", "2"}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(new NumberDisc(number, rightBox), 0, Qt::AlignVCenter);
        auto* label = makeLabel(TLFont::bodyEmphasis(), TLColor::textPrimary(), Qt::AlignLeft | Qt::AlignVCenter,
                                true, rightBox);
        pairInstructions_.push_back(label);
        line->addWidget(label, 1);
        steps->addLayout(line);
    }
    right->addLayout(steps);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    copyArea_ = new QWidget(rightBox);
    auto* copyLayout = new QHBoxLayout(copyArea_);
    copyLayout->setContentsMargins(0, 0, 0, 0);
    pairSkip_ = new TLTextButton(textOf("onboarding.pair.skip"), false, rightBox);
    connect(pairSkip_, &QAbstractButton::clicked, this, [this] { pressPairSkip(); });
    actions->addWidget(copyArea_);
    actions->addWidget(pairSkip_);
    actions->addStretch(1);
    right->addLayout(actions);
    right->addStretch(1);
    row->addWidget(rightBox);
    row->addStretch(1);
    return page;
}

void OnboardingView::refreshPair() {
    if (!pairTitle_) return;
    const OnboardingModel& m = *model_;
    auto paint = [](TLPillBadge* badge, const QString& label, bool ready) {
        badge->setText(label);
        badge->setColors(ready ? TLColor::textSecondary() : TLColor::textTertiary(), TLColor::hairline(),
                         ready ? TLColor::success() : withOpacity(TLColor::textTertiary(), 0.45));
    };
    paint(wifiBadge_, textOf("onboarding.pair.wifi_ready"), m.hasLANNetwork());
    paint(usbBadge_, textOf("onboarding.pair.usb_ready"), m.hasUSBNetwork());
    pairTitle_->setText(textOf("onboarding.pair.title"));
    pairSubtitle_->setText(textOf("onboarding.pair.subtitle"));
    pairInstructions_[0]->setText(textOf("onboarding.pair.step1"));
    pairInstructions_[1]->setText(textOf("onboarding.pair.step2"));
    pairSkip_->setText(textOf("onboarding.pair.skip"));

    // The copy button turns green while the link is freshly copied; its tint is fixed per button, so
    // the look swaps buttons.
    const bool copied = copiedLook_->active();
    const QString label = textOf(copied ? "connect.button.copied" : "connect.button.copy");
    if (!copyButton_ || (copyButton_->property("copied").toBool() != copied)) {
        delete copyButton_;
        copyButton_ = new TLSecondaryButton(label, false, false,
                                            copied ? std::optional<QColor>(TLColor::success()) : std::nullopt,
                                            copyArea_);
        copyButton_->setProperty("copied", copied);
        copyButton_->setSymbol(copied ? "checkmark" : "doc.on.doc", 12);
        copyArea_->layout()->addWidget(copyButton_);
        connect(copyButton_, &QAbstractButton::clicked, this, [this] { pressCopy(); });
    } else {
        copyButton_->setText(label);
    }
}

bool OnboardingView::wifiReadyShown() const {
    return model_->hasLANNetwork();
}

bool OnboardingView::usbReadyShown() const {
    return model_->hasUSBNetwork();
}

bool OnboardingView::copiedLink() const {
    return copiedLook_->active();
}

QString OnboardingView::copyButtonText() const {
    return copyButton_->text();
}

void OnboardingView::pressCopy() {
    if (options_.pairingLinkCopier) {
        // Without a link the copier beeps and leaves the clipboard as it was.
        if (options_.pairingLinkCopier->copy()) copiedLook_->start();
        return;
    }
    if (options_.beep)
        options_.beep();
    else
        QApplication::beep();
}

void OnboardingView::pressPairSkip() {
    setStep(Step::done);
}

void OnboardingView::pressPermissionSkip() {
    permissionSkip_->click();
}

// ---- the done step ----

QWidget* OnboardingView::buildDoneStep() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addStretch(1);
    doneBadge_ = new DoneBadge(page);
    layout->addWidget(doneBadge_, 0, Qt::AlignHCenter);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(5);
    doneTitle_ = makeLabel(headingFont(21), TLColor::textPrimary(), Qt::AlignCenter, false, page);
    doneHint_ = makeLabel(TLFont::caption(), TLColor::textSecondary(), Qt::AlignCenter, true, page);
    doneHint_->setFixedWidth(480);
    heading->addWidget(doneTitle_, 0, Qt::AlignHCenter);
    heading->addWidget(doneHint_, 0, Qt::AlignHCenter);
    layout->addLayout(heading);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const struct {
        const char* symbol;
        const char* title;
        const char* subtitle;
    } rows[] = {
        {"power", "settings.launch_at_login", "settings.launch_at_login.desc"},
        {"camera.viewfinder", "onboarding.done.screenshot_speaker_title", "onboarding.done.screenshot_speaker_sub"},
        {"mic.fill", "onboarding.done.mic_title", "onboarding.done.mic_sub"},
        {"video.fill", "onboarding.done.cam_title", "onboarding.done.cam_sub"},
        {"lock.open.desktopcomputer", "onboarding.done.prelogin_title", "onboarding.done.prelogin_sub"},
        {"folder.fill", "onboarding.done.folders_title", "onboarding.done.folders_sub"},
    };
    for (int i = 0; i < 6; ++i) {
        auto tile = std::make_unique<Tile>();
        tile->symbol = rows[i].symbol;
        tile->titleKey = rows[i].title;
        tile->subtitleKey = rows[i].subtitle;
        auto* frame = new TileFrame(page);
        tile->layout = new QHBoxLayout(frame);
        tile->layout->setContentsMargins(12, 10, 12, 10);
        tile->layout->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        tile->title = makeLabel(TLFont::bodyEmphasis(), TLColor::textPrimary(), Qt::AlignLeft, false, frame);
        tile->subtitle = makeLabel(TLFont::small(), TLColor::textSecondary(), Qt::AlignLeft, false, frame);
        texts->addWidget(tile->title);
        texts->addWidget(tile->subtitle);
        tile->layout->addLayout(texts, 1);
        grid->addWidget(frame, i / 2, i % 2);
        tiles_.push_back(std::move(tile));
    }
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    layout->addLayout(gridRow);

    startButton_ = new TLPrimaryButton(textOf("onboarding.done.start"), false, false, page);
    connect(startButton_, &QAbstractButton::clicked, this, [this] { finish(); });
    layout->addSpacing(2);
    layout->addWidget(startButton_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

void OnboardingView::refreshDone() {
    if (!doneTitle_) return;
    const OnboardingModel& m = *model_;
    const auto& name = m.latestDeviceName();
    doneTitle_->setText(name && !name->empty()
                            ? QString::fromStdString(LocalizationStore::shared().format(
                                  "onboarding.done.connected_title", {*name}))
                            : textOf("onboarding.done.ready_title"));
    doneHint_->setText(textOf("onboarding.done.full_auth_hint"));
    startButton_->setText(textOf("onboarding.done.start"));

    const QColor camTint = m.wirelessCameraInstalled()        ? TLColor::success()
                           : m.wirelessCameraNeedsApproval() ? TLColor::warning()
                                                              : TLColor::accent();
    const QColor tints[] = {tileTint(m.loginItemEnabled()), tileTint(m.screenRecordingGranted()),
                            tileTint(m.wirelessMicInstalled()), camTint,
                            tileTint(m.preLoginEnabled()),   tileTint(m.foldersAuthorized())};

    // Only LightDM's greeter starts the agent: elsewhere the tile says so and offers nothing to turn on.
    const auto& unsupportedManager = m.preLoginUnsupportedManager();
    const bool preLoginOffered = m.preLoginEnabled() || !unsupportedManager;
    // What each tile's trailing control is: "switch", "badge:KEY", "warning:KEY" (a badge in the
    // warning colour), "primary:KEY", "secondary:KEY" or "none". Screen capture without an X display
    // is not mended by a restart in the same session, so it offers none.
    const std::string specs[] = {
        "switch",
        m.screenRecordingGranted() ? "badge:settings.permissions.granted"
                                   : "warning:settings.permissions.unavailable",
        m.wirelessMicInstalled() ? "badge:onboarding.done.installed" : "secondary:onboarding.done.install",
        m.wirelessCameraInstalled()       ? "badge:onboarding.done.installed"
        : m.wirelessCameraNeedsApproval() ? "primary:onboarding.done.approve"
                                          : "secondary:onboarding.done.enable",
        m.preLoginEnabled()        ? "badge:onboarding.done.installed"
        : !preLoginOffered         ? "none"
        : m.preLoginNeedsRestart() ? "primary:settings.permissions.relaunch"
                                   : "secondary:onboarding.done.enable",
        "switch",
    };
    // Work in progress holds the enable and install buttons only: approving, a badge or a switch stay.
    const bool busy[] = {false, false, m.wirelessMicBusy(), m.wirelessCameraBusy(), m.preLoginBusy(), false};
    // While the activation waits at the administrator's password window, the camera tile says so.
    const bool cameraWaiting = !m.wirelessCameraInstalled() && m.wirelessCameraNeedsApproval();
    for (int i = 0; i < 6; ++i) {
        Tile& tile = *tiles_[i];
        tile.title->setText(textOf(tile.titleKey));
        if (i == 4 && !preLoginOffered)
            tile.subtitle->setText(QString::fromStdString(
                unsupportedManager->empty()
                    ? LocalizationStore::shared().localized("onboarding.done.prelogin_no_display_manager")
                    : LocalizationStore::shared().format("onboarding.done.prelogin_unsupported",
                                                         {*unsupportedManager})));
        else
            tile.subtitle->setText(textOf(i == 1 && !m.screenRecordingGranted()
                                              ? "onboarding.done.screenshot_speaker_unavailable_sub"
                                          : i == 3 && cameraWaiting ? "onboarding.done.cam_waiting"
                                                                    : tile.subtitleKey.c_str()));
        QWidget* frame = tile.title->parentWidget();
        if (!tile.icon || tile.tint != tints[i]) {
            delete tile.icon;
            tile.tint = tints[i];
            tile.icon = new TLIconTile(tile.symbol, tile.tint, withOpacity(tile.tint, 0.14), 28, frame);
            tile.layout->insertWidget(0, tile.icon);
        }
        const std::string& spec = specs[i];
        if (!tile.control || tile.controlSpec != spec) {
            delete tile.control;
            tile.control = nullptr;
            tile.controlSpec = spec;
            const auto colon = spec.find(':');
            const std::string key = colon == std::string::npos ? "" : spec.substr(colon + 1);
            if (spec == "none") {
                continue;
            } else if (spec == "switch") {
                auto* toggle = new TLSwitch(frame);
                toggle->setControlled(true);
                if (i == 0) {
                    connect(toggle, &TLSwitch::toggleRequested, this, [this](bool on) { setLoginItem(on); });
                } else {
                    // Remote file browsing is the one thing the folders tile stands for.
                    connect(toggle, &TLSwitch::toggleRequested, this,
                            [this](bool on) { coordinator_.setAllowRemoteFileBrowsing(on); });
                }
                tile.control = toggle;
            } else if (spec.starts_with("badge:")) {
                tile.control = new TLPillBadge(textOf(key), std::nullopt, std::nullopt, TLColor::success(),
                                               withOpacity(TLColor::success(), 0.14), frame);
            } else if (spec.starts_with("warning:")) {
                tile.control = new TLPillBadge(textOf(key), std::nullopt, std::nullopt, TLColor::warning(),
                                               withOpacity(TLColor::warning(), 0.14), frame);
                tile.control->setToolTip(textOf("privacy.perm.screen.session_needed"));
            } else {
                TLStyledButton* button = spec.starts_with("primary:")
                                             ? static_cast<TLStyledButton*>(new TLPrimaryButton(textOf(key), true, false, frame))
                                             : new TLSecondaryButton(textOf(key), true, false, std::nullopt, frame);
                std::function<void()> action;
                switch (i) {
                    case 2:
                        action = [this] {
                            coordinator_.installWirelessMicDriver(
                                actionAlerts_->reporter(DeskAction::micInstall));
                        };
                        break;
                    case 3:
                        if (key == "onboarding.done.approve")
                            action = [this] {
                                if (coordinator_.cameraBridge()) coordinator_.cameraBridge()->openExtensionSettings(true);
                            };
                        else
                            action = [this] {
                                coordinator_.enableWirelessCamera(
                                    actionAlerts_->reporter(DeskAction::cameraOn));
                            };
                        break;
                    case 4:
                        if (key == "settings.permissions.relaunch")
                            action = [this] { relaunchFromDoneStep(); };
                        else
                            action = [this] { coordinator_.enablePreLoginUnlock(); };
                        break;
                }
                connect(button, &QAbstractButton::clicked, this, [action] {
                    if (action) action();
                });
                tile.control = button;
            }
            tile.layout->addWidget(tile.control, 0, Qt::AlignVCenter);
        }
        tile.control->setEnabled(!(busy[i] && spec.starts_with("secondary:")));
        if (auto* toggle = dynamic_cast<TLSwitch*>(tile.control))
            toggle->setOn(i == 0 ? m.loginItemEnabled() : m.foldersAuthorized());
    }
}

QString OnboardingView::doneTitle() const {
    return doneTitle_->text();
}

QWidget* OnboardingView::tileControl(int tile) const {
    if (tile < 1 || tile > int(tiles_.size())) return nullptr;
    return tiles_[tile - 1]->control;
}

void OnboardingView::pressStart() {
    startButton_->click();
}

void OnboardingView::setLoginItem(bool on) {
    const auto failure = coordinator_.setLoginItemEnabled(on);
    loginErrorMessage_ =
        failure ? std::optional(failureText(loginItemFailurePrefix, *failure)) : std::nullopt;
    // The switch shows what the coordinator republished, which after a failure is the real state.
    refreshDone();
    if (!loginErrorMessage_) return;
    if (loginAlert_) loginAlert_->close();
    QPointer<OnboardingView> self(this);
    loginAlert_ = AlertPresenter::shared().present(
        this, messageAlert(LocalizationStore::shared(), "settings.login_error.title", *loginErrorMessage_,
                           "common.ok", [self] {
                               if (self) self->loginErrorMessage_.reset();
                           }));
}

void OnboardingView::relaunchFromDoneStep() {
    // Stored first, so the new instance does not come back to the onboarding.
    coordinator_.defaults()->setBool(completedKey, true);
    QPointer<OnboardingView> self(this);
    coordinator_.relaunchApp([self](const ServiceActionResult& failure) {
        if (!self) return;
        if (self->relaunchAlert_) self->relaunchAlert_->close();
        self->relaunchAlert_ = AlertPresenter::shared().present(
            self, messageAlert(LocalizationStore::shared(), "settings.relaunch_error.title",
                               relaunchFailureText(failure), "common.ok", [self] {
                                   if (self) self->relaunchAlert_.reset();
                               }));
    });
}

}  // namespace tavlin
