#include "TavlinMac/ui/components/connect_qr_card.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/state/ui_state_slices.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

// Redraws `widget` whenever the language changes. The language's observers are called from a copy of
// their list, so a page that rebuilds itself on the same change may already have deleted the widget.
Subscription redrawOnLanguage(QWidget* widget) {
    return Subscription(
        followDistinct(LocalizationStore::shared().languagePublished(), [widget = QPointer<QWidget>(widget)] {
            if (widget) widget->update();
        }));
}

}  // namespace

ConnectQRCardView::ConnectQRCardView(const MacAppCoordinator& coordinator, int size, int cornerRadius,
                                     QWidget* parent)
    : QWidget(parent),
      size_(size),
      cornerRadius_(cornerRadius),
      model_(std::make_unique<ConnectQRModel>(coordinator.state(), *coordinator.mainActor())) {
    setFixedSize(size_, size_);
    placeShadow();
    subscriptions_.emplace_back(model_->qrImage.follow([this] { update(); }));
    subscriptions_.emplace_back(model_->hasNoNetwork.follow([this] { update(); }));
    subscriptions_.push_back(redrawOnLanguage(this));
}

ConnectQRCardView::~ConnectQRCardView() = default;

bool ConnectQRCardView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) placeShadow();
    return QWidget::event(event);
}

void ConnectQRCardView::placeShadow() {
    // The shadow falls outside the card, so an effect draws it: it may paint beyond the widget's own
    // rectangle, onto its parent. A card drawn on its own has no parent to paint on, and Qt does not
    // draw a window's own effect when rendering it, so such a card goes without.
    if (!parentWidget()) {
        setGraphicsEffect(nullptr);
        return;
    }
    if (graphicsEffect()) return;
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(shadowRadius);
    shadow->setOffset(0, shadowOffset);
    shadow->setColor(QColor(0, 0, 0, int(std::lround(255 * shadowOpacity))));
    setGraphicsEffect(shadow);
}

ConnectQRCardView::Content ConnectQRCardView::content() const {
    if (!model_->qrImage().isNull()) return Content::image;
    return model_->hasNoNetwork() ? Content::noNetwork : Content::refreshing;
}

double ConnectQRCardView::noNetworkSymbolSize() const {
    return std::max(size_ * 0.12, 20.0);
}

QString ConnectQRCardView::text() const {
    switch (content()) {
        case Content::noNetwork:
            return textOf("connect.qr.no_network");
        case Content::refreshing:
            return textOf("connect.qr.refreshing");
        case Content::image:
            break;
    }
    return {};
}

void ConnectQRCardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, size_, size_);
    // The white card, the same in light and dark; its shadow is the effect's.
    QPainterPath surface;
    surface.addRoundedRect(card, cornerRadius_, cornerRadius_);
    p.fillPath(surface, Qt::white);

    const Content shown = content();
    if (shown == Content::image) {
        // No smoothing: each module scales as a sharp square.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const double inset = padding();
        const QRectF target = card.adjusted(inset, inset, -inset, -inset);
        const QImage& image = model_->qrImage();
        const double scale = std::min(target.width() / image.width(), target.height() / image.height());
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        p.drawImage(QRectF(target.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
        return;
    }
    QFont font = TLFont::caption();
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QString label = text();
    const int iconSide = shown == Content::noNetwork ? int(std::lround(noNetworkSymbolSize())) : 18;
    const QRect textBox =
        metrics.boundingRect(QRect(12, 0, size_ - 24, size_), Qt::AlignHCenter | Qt::TextWordWrap, label);
    const int total = iconSide + 8 + textBox.height();
    const int top = (size_ - total) / 2;
    const QRect iconRect((size_ - iconSide) / 2, top, iconSide, iconSide);
    if (shown == Content::noNetwork) {
        const QPixmap symbol = tintedSymbol("wifi.exclamationmark", QColor(0, 0, 0, int(255 * 0.42)),
                                            iconSide, devicePixelRatioF());
        if (!symbol.isNull()) {
            p.drawPixmap(iconRect, symbol);
        } else {
            p.setPen(QPen(QColor(0, 0, 0, int(255 * 0.42)), 2));
            p.drawArc(iconRect.adjusted(2, 4, -2, 4), 30 * 16, 120 * 16);
            p.drawLine(iconRect.center().x(), iconRect.top() + 4, iconRect.center().x(),
                       iconRect.bottom() - 6);
        }
        p.setPen(QColor(0, 0, 0, int(255 * 0.62)));
    } else {
        // An indeterminate spinner: an open arc.
        p.setPen(QPen(QColor(0, 0, 0, int(255 * 0.35)), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(iconRect.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
        p.setPen(QColor(0, 0, 0, int(255 * 0.55)));
    }
    p.drawText(QRect(12, top + iconSide + 8, size_ - 24, textBox.height()),
               Qt::AlignHCenter | Qt::TextWordWrap, label);
}

PairCountdownLeafView::PairCountdownLeafView(const MacAppCoordinator& coordinator, int width, QWidget* parent)
    : QWidget(parent),
      coordinator_(coordinator),
      width_(width),
      model_(std::make_unique<PairCountdownModel>(coordinator.state(), *coordinator.mainActor())),
      remainingSeconds_(std::max(0, coordinator.pairingTokenRemainingSeconds())) {
    setFixedSize(width_, 18);
    // A new code restarts the ticks (the first value, delivered at once, is the current one).
    subscriptions_.emplace_back(followDistinct(model_->expiresAt, [this] {
        if (onScreen_) startTicking();
    }));
    subscriptions_.push_back(redrawOnLanguage(this));
}

PairCountdownLeafView::~PairCountdownLeafView() {
    stopTicking();
}

int PairCountdownLeafView::clampedSeconds() const {
    return std::clamp(remainingSeconds_, 0, model_->ttl);
}

double PairCountdownLeafView::progress() const {
    return double(clampedSeconds()) / model_->ttl;
}

std::string PairCountdownLeafView::minutesAndSeconds(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

QString PairCountdownLeafView::text() const {
    return QString::fromStdString(
        LocalizationStore::shared().format("connect.countdown", {minutesAndSeconds(clampedSeconds())}));
}

void PairCountdownLeafView::recompute() {
    int seconds = 0;
    if (const auto expiresAt = model_->expiresAt())
        seconds = int(std::ceil(*expiresAt - coordinator_.clock()->now()));
    else
        seconds = coordinator_.pairingTokenRemainingSeconds();
    seconds = std::max(seconds, 0);
    if (seconds == remainingSeconds_) return;
    remainingSeconds_ = seconds;
    update();
}

void PairCountdownLeafView::startTicking() {
    stopTicking();
    recompute();
    scheduleTick();
}

void PairCountdownLeafView::stopTicking() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void PairCountdownLeafView::scheduleTick() {
    if (remainingSeconds_ <= 0) {
        timer_.reset();  // ends at 0 until a new code arrives
        return;
    }
    timer_ = coordinator_.mainActor()->postAfter(tick, [this] {
        recompute();
        scheduleTick();
    });
}

void PairCountdownLeafView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onScreen_ = true;
    startTicking();
}

void PairCountdownLeafView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    onScreen_ = false;
    stopTicking();
}

void PairCountdownLeafView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = TLFont::small();
    const QFontMetrics metrics(font);
    const QString label = text();
    const int textWidth = metrics.horizontalAdvance(label);
    const int ring = 14;
    const int left = std::max(0, (width() - (ring + 7 + textWidth)) / 2);
    const QRectF ringRect(left + 1.1, (height() - ring) / 2.0 + 1.1, ring - 2.2, ring - 2.2);
    p.setPen(QPen(TLColor::strongHairline(), 2.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawEllipse(ringRect);
    if (progress() > 0) {
        // From the top, clockwise.
        p.setPen(QPen(TLColor::accent(), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ringRect, 90 * 16, -int(std::lround(progress() * 360 * 16)));
    }
    p.setFont(font);
    p.setPen(TLColor::textTertiary());
    p.drawText(QRect(left + ring + 7, 0, width() - left - ring - 7, height()),
               Qt::AlignVCenter | Qt::AlignLeft, label);
}

}  // namespace tavlin
