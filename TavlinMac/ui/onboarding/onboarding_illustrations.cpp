#include "TavlinMac/ui/onboarding/onboarding_illustrations.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/design/tl_paint.h"

namespace tavlin {

namespace {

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
