#include "TavlinMac/ui/onboarding/onboarding_illustrations.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

#include "TavlinMac/ui/components/tl_surfaces.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

namespace {

// Spring-like ease for the demo switch: a quick rise with a small overshoot, settling at 1.
QEasingCurve springCurve() {
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(0.9);
    return curve;
}

// Blurs an image in place: three box blurs of the radius approach a Gaussian, enough for a glow.
void boxBlur(QImage& image, int radius) {
    if (radius < 1 || image.isNull()) return;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h) * 4);
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto pixel = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(o))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[o];
            };
            for (int i = 0; i < inner; ++i) {
                const QRgb p = pixel(i);
                line[i * 4] = qRed(p), line[i * 4 + 1] = qGreen(p), line[i * 4 + 2] = qBlue(p),
                         line[i * 4 + 3] = qAlpha(p);
            }
            int sum[4] = {0, 0, 0, 0};
            const int span = 2 * radius + 1;
            auto at = [&](int i, int c) { return i < 0 || i >= inner ? 0 : line[i * 4 + c]; };
            for (int i = -radius; i <= radius; ++i)
                for (int c = 0; c < 4; ++c) sum[c] += at(i, c);
            for (int i = 0; i < inner; ++i) {
                pixel(i) = qRgba(sum[0] / span, sum[1] / span, sum[2] / span, sum[3] / span);
                for (int c = 0; c < 4; ++c) sum[c] += at(i + radius + 1, c) - at(i - radius, c);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

// A switch of the settings list: a 38 × 22 capsule and an 18 px white knob inset 2, at `position`
// (0 left, 1 right).
void paintSwitch(QPainter& p, QPointF leading, double position, const QColor& on, double opacity) {
    p.save();
    p.setOpacity(p.opacity() * opacity);
    const QRectF track(leading.x(), leading.y() - 11, 38, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(mixColors(withOpacity(TLColor::textPrimary(), 0.18), on, std::clamp(position, 0.0, 1.0)));
    p.drawRoundedRect(track, 11, 11);
    const QRectF knob(track.left() + 2 + position * 16, track.top() + 2, 18, 18);
    p.setBrush(QColor(0, 0, 0, int(255 * 0.18)));
    p.drawEllipse(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.restore();
}

}  // namespace

QPainterPath CornerBracketsShape::path(const QRectF& rect) const {
    const double r = std::min(arm * 0.5, radius);
    const double minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
    QPainterPath path;
    path.moveTo(minX, minY + arm);
    path.lineTo(minX, minY + r);
    path.quadTo(minX, minY, minX + r, minY);
    path.lineTo(minX + arm, minY);

    path.moveTo(maxX - arm, minY);
    path.lineTo(maxX - r, minY);
    path.quadTo(maxX, minY, maxX, minY + r);
    path.lineTo(maxX, minY + arm);

    path.moveTo(maxX, maxY - arm);
    path.lineTo(maxX, maxY - r);
    path.quadTo(maxX, maxY, maxX - r, maxY);
    path.lineTo(maxX - arm, maxY);

    path.moveTo(minX + arm, maxY);
    path.lineTo(minX + r, maxY);
    path.quadTo(minX, maxY, minX, maxY - r);
    path.lineTo(minX, maxY - arm);
    return path;
}

// ---- the accessibility preview card ----

AccessibilitySystemPreviewCard::AccessibilitySystemPreviewCard(MainActor& actor, const QString& appName,
                                                               const QString& breadcrumb, bool isGranted,
                                                               bool reduceMotion, bool isDark, QWidget* parent)
    : QWidget(parent),
      actor_(actor),
      appName_(appName),
      breadcrumb_(breadcrumb),
      isGranted_(isGranted),
      reduceMotion_(reduceMotion),
      isDark_(isDark),
      knobAnimation_(new QVariantAnimation(this)),
      rippleAnimation_(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    connect(knobAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        knob_ = v.toDouble();
        update();
    });
    connect(rippleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        ripple_ = v.toDouble();
        update();
    });
    auto* icon = new TLAppIcon(22, this);
    icon->setGeometry(cardRect().left() + 16, cardRect().top() + 77 + 11, 22, 22);
    // Granted or still, the switch shows on from the start; the loop takes over once on screen.
    if (isGranted_ || reduceMotion_) setDemo(true, false, false);
}

AccessibilitySystemPreviewCard::~AccessibilitySystemPreviewCard() {
    stopLoop();
}

void AccessibilitySystemPreviewCard::setGranted(bool granted) {
    if (granted == isGranted_) return;
    isGranted_ = granted;
    restartLoop();
    update();
}

void AccessibilitySystemPreviewCard::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == reduceMotion_) return;
    reduceMotion_ = reduceMotion;
    restartLoop();
    update();
}

void AccessibilitySystemPreviewCard::setDark(bool dark) {
    isDark_ = dark;
    update();
}

QColor AccessibilitySystemPreviewCard::demoSwitchColor() const {
    return isGranted_ ? TLColor::success() : demoBlue();
}

void AccessibilitySystemPreviewCard::showEvent(QShowEvent*) {
    onScreen_ = true;
    restartLoop();
}

void AccessibilitySystemPreviewCard::hideEvent(QHideEvent*) {
    onScreen_ = false;
    stopLoop();
}

void AccessibilitySystemPreviewCard::stopLoop() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void AccessibilitySystemPreviewCard::restartLoop() {
    stopLoop();
    if (isGranted_ || reduceMotion_) {
        setDemo(true, false, false);
        return;
    }
    if (onScreen_) enter(Phase::off);
}

void AccessibilitySystemPreviewCard::enter(Phase phase) {
    timer_.reset();
    switch (phase) {
        case Phase::off:
            setDemo(false, false, false);
            timer_ = actor_.postAfter(offWait, [this] { enter(Phase::on); });
            break;
        case Phase::on:
            setDemo(true, true, true);
            timer_ = actor_.postAfter(onWait, [this] { enter(Phase::easingOff); });
            break;
        case Phase::easingOff:
            setDemo(false, false, true);
            timer_ = actor_.postAfter(pauseWait, [this] { enter(Phase::off); });
            break;
    }
}

void AccessibilitySystemPreviewCard::setDemo(bool toggleOn, bool ripple, bool animated) {
    const bool toggleChanged = toggleOn != demoToggleOn_;
    const bool rippleChanged = ripple != rippleActive_;
    demoToggleOn_ = toggleOn;
    rippleActive_ = ripple;
    if (toggleChanged || !animated) {
        knobAnimation_->stop();
        if (animated) {
            knobAnimation_->setStartValue(knob_);
            knobAnimation_->setEndValue(toggleOn ? 1.0 : 0.0);
            knobAnimation_->setDuration(toggleOn ? 300 : 220);
            knobAnimation_->setEasingCurve(toggleOn ? springCurve() : QEasingCurve(QEasingCurve::InOutQuad));
            knobAnimation_->start();
        } else {
            knob_ = toggleOn ? 1.0 : 0.0;
        }
    }
    if (rippleChanged || !animated) {
        rippleAnimation_->stop();
        // The ripple grows only on its way on; it is put back at once.
        if (animated && ripple) {
            rippleAnimation_->setStartValue(0.0);
            rippleAnimation_->setEndValue(1.0);
            rippleAnimation_->setDuration(500);
            rippleAnimation_->setEasingCurve(QEasingCurve::OutCubic);
            rippleAnimation_->start();
        } else {
            ripple_ = ripple ? 1.0 : 0.0;
        }
    }
    update();
}

void AccessibilitySystemPreviewCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QColor primary = TLColor::textPrimary();

    // The shadow: black under the card, offset 8 down, fading out over about its radius.
    p.setPen(Qt::NoPen);
    const double shadow = shadowOpacity();
    for (int step = 0; step < 8; ++step) {
        const double grow = 3.0 * step;
        p.setBrush(QColor(0, 0, 0, int(255 * shadow / 8.0 * (1.0 - step / 8.0))));
        p.drawRoundedRect(card.translated(0, 8).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                          14 + grow / 2, 14 + grow / 2);
    }

    QPainterPath clip;
    clip.addRoundedRect(card, 14, 14);
    p.save();
    p.setClipPath(clip);
    p.fillRect(card, TLColor::cardFill());

    // 1. Title bar: three dots, the breadcrumb centred.
    const QRectF bar(card.left(), card.top(), card.width(), 32);
    p.fillRect(bar, withOpacity(primary, headerOpacity()));
    p.setBrush(withOpacity(primary, 0.14));
    for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(bar.left() + 14 + i * 12, bar.center().y() - 3.5, 7, 7));
    QFont crumbFont = TLFont::body();
    crumbFont.setPixelSize(11);
    crumbFont.setWeight(QFont::Medium);
    p.setFont(crumbFont);
    p.setPen(TLColor::textTertiary());
    p.drawText(bar.adjusted(14 + 31 + 8, 0, -(14 + 31 + 8), 0), Qt::AlignCenter,
               QFontMetrics(crumbFont).elidedText(breadcrumb_, Qt::ElideRight, int(bar.width()) - 2 * 53));
    p.setPen(Qt::NoPen);

    double y = bar.bottom();
    auto separator = [&](double opacity) {
        p.fillRect(QRectF(card.left(), y, card.width(), 0.5), withOpacity(primary, opacity));
        y += 0.5;
    };
    auto placeholderRow = [&](double capsuleWidth) {
        const double mid = y + 22;
        p.setBrush(withOpacity(primary, 0.09));
        p.drawRoundedRect(QRectF(card.left() + 16, mid - 10, 20, 20), 5, 5);
        p.setBrush(withOpacity(primary, 0.1));
        p.drawRoundedRect(QRectF(card.left() + 16 + 20 + 11, mid - 4, capsuleWidth, 8), 4, 4);
        paintSwitch(p, QPointF(card.right() - 16 - 38, mid), 0, demoBlue(), 0.55);
        y += 44;
    };

    separator(0.08);
    placeholderRow(96);
    separator(0.06);

    // 5. This program's row, tinted, with the demo switch and its ripple.
    const QRectF row(card.left(), y, card.width(), 44);
    p.fillRect(row, withOpacity(isGranted_ ? TLColor::success() : TLColor::accent(), rowTintOpacity()));
    QFont nameFont = TLFont::body();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::Medium);
    p.setFont(nameFont);
    p.setPen(primary);
    const QRectF nameRect(row.left() + 16 + 22 + 11, row.top(), row.width() - 16 - 22 - 11 - 16 - 38 - 8, 44);
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(appName_, Qt::ElideRight, int(nameRect.width())));
    p.setPen(Qt::NoPen);
    const QPointF switchLeading(row.right() - 16 - 38, row.center().y());
    if (showsRipple()) {
        const QPointF centre = switchLeading + QPointF(19, 0);
        const double scale = 0.6 + (1.45 - 0.6) * ripple_;
        const double radius = 14 * scale;
        p.save();
        p.setOpacity(1.0 - ripple_);
        p.setBrush(withOpacity(TLColor::accent(), 0.24));
        p.setPen(QPen(withOpacity(TLColor::accent(), 0.55), 1.5 * scale));
        p.drawEllipse(centre, radius, radius);
        p.restore();
    }
    paintSwitch(p, switchLeading, knob_, demoSwitchColor(), 1.0);
    y += 44;

    separator(0.06);
    placeholderRow(78);
    p.restore();

    // The inside border.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(primary, 0.08), 1));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
}

// ---- the QR viewfinder ----

QRViewfinderFrame::QRViewfinderFrame(int frame, bool reduceMotion, QWidget* parent)
    : QWidget(parent), reduceMotion_(reduceMotion), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(frame + 2 * margin, frame + 2 * margin);
    // One breath out and in: 1.6 s up, 1.6 s down, eased both ways, for ever.
    animation_->setStartValue(0.0);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
    animation_->setDuration(int(2 * pulsePeriod * 1000));
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        pulse_ = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;  // ease in and out
        update();
    });
}

bool QRViewfinderFrame::isPulsing() const {
    return animation_->state() == QAbstractAnimation::Running;
}

double QRViewfinderFrame::currentScale() const {
    return reduceMotion_ ? 1.0 : 1.0 + 0.03 * pulse_;
}

double QRViewfinderFrame::currentOpacity() const {
    return reduceMotion_ ? 0.85 : 0.55 + 0.45 * pulse_;
}

void QRViewfinderFrame::showEvent(QShowEvent*) {
    if (!reduceMotion_ && !isPulsing()) animation_->start();
}

void QRViewfinderFrame::hideEvent(QHideEvent*) {
    animation_->stop();
    pulse_ = 0;
}

const QImage& QRViewfinderFrame::glow() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QColor colour = withOpacity(TLColor::accent(), 0.45);
    if (glow_.size() != pixels || glow_.devicePixelRatio() != ratio || glow_.text("colour") != colour.name(QColor::HexArgb)) {
        glow_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        glow_.fill(Qt::transparent);
        {
            QPainter p(&glow_);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            QPen pen(colour, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10);
            p.strokePath(shape().path(bracketRect()), pen);
        }
        boxBlur(glow_, int(std::lround(6 * ratio / 2.0)));
        glow_.setDevicePixelRatio(ratio);
        glow_.setText("colour", colour.name(QColor::HexArgb));
    }
    return glow_;
}

void QRViewfinderFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(currentScale(), currentScale());
    p.translate(-centre);
    p.setOpacity(currentOpacity());
    p.drawImage(QPointF(0, 0), glow());
    p.strokePath(shape().path(bracketRect()), QPen(TLColor::accent(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace tavlin
