#include "TavlinMac/overlays/qt/frame_layer_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QImage>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "TavlinMac/overlays/qt/overlay_window.h"

namespace tavlin {

namespace {

// Room between the badge and the edges it keeps away from.
constexpr double badgeMargin = 8;
constexpr double cornerLineWidth = 4.5;

void addArm(QPainterPath& path, QPointF from, QPointF to) {
    path.moveTo(from);
    path.lineTo(to);
}

}  // namespace

QString badgeLabel(const PixelSize& size) {
    return QStringLiteral("%1 \u00D7 %2").arg(size.width).arg(size.height);
}

QFont badgeFont() {
    QFont font;
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

FrameLayout frameLayout(const std::optional<QRectF>& rect, const std::optional<PixelSize>& pixelSize,
                        const QRectF& b, const QSizeF& labelSize) {
    FrameLayout layout;
    if (!rect || rect->width() <= 1 || rect->height() <= 1) return layout;
    const QRectF r = *rect;
    layout.hasRect = true;
    layout.dims = {QRectF(0, 0, b.width(), std::max(0.0, r.top())),
                   QRectF(0, r.bottom(), b.width(), std::max(0.0, b.height() - r.bottom())),
                   QRectF(0, r.top(), std::max(0.0, r.left()), r.height()),
                   QRectF(r.right(), r.top(), std::max(0.0, b.width() - r.right()), r.height())};
    layout.outerBorder = r.adjusted(-1, -1, 1, 1);
    layout.innerBorder = r;

    const double s = 0.16 * std::min(r.width(), r.height());
    const double arm = std::clamp(s, 12.0, 28.0) + 2.5;
    layout.armLength = arm;
    constexpr double gap = 2.5;
    for (const double y : {r.bottom(), r.top()}) {
        const double inward = y == r.top() ? 1 : -1;
        addArm(layout.corners, {r.left() + gap, y}, {r.left() + arm, y});
        addArm(layout.corners, {r.left(), y + inward * gap}, {r.left(), y + inward * arm});
        addArm(layout.corners, {r.right() - gap, y}, {r.right() - arm, y});
        addArm(layout.corners, {r.right(), y + inward * gap}, {r.right(), y + inward * arm});
    }

    if (!pixelSize || pixelSize->width < 1 || pixelSize->height < 1) return layout;
    const double width = std::ceil(labelSize.width()) + 18;
    const double height = std::ceil(labelSize.height()) + 8;
    double x = r.left() + 6;
    double y = r.top() - badgeMargin - height;  // just above the rectangle's top left corner
    if (y < b.top() + badgeMargin) {
        // No room above: inside, under the top edge, but never below the canvas's bottom margin.
        y = std::min(r.top() + badgeMargin, b.bottom() - badgeMargin - height);
    }
    if (x + width > b.right() - badgeMargin) x = std::max(b.left() + badgeMargin, b.right() - width - badgeMargin);
    layout.badge = QRectF(x, y, width, height);
    layout.badgeText = QRectF(0, 3, width, std::ceil(labelSize.height()) + 2);
    return layout;
}

OverlayLayerView::OverlayLayerView(QWidget* parent) : QWidget(parent), badgeFont_(badgeFont()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void OverlayLayerView::update(const std::optional<QRectF>& localRect, const std::optional<PixelSize>& pixelSize,
                              const std::vector<LiveOverlayAnnotation>& annotations, double /*scale*/) {
    const bool hasRect = localRect && localRect->width() > 1 && localRect->height() > 1;
    if (!hasRect && annotations.empty()) {
        clearAll();
        return;
    }
    if (hasRect && pixelSize && pixelSize->width >= 1 && pixelSize->height >= 1) {
        const QString label = badgeLabel(*pixelSize);
        if (label != lastLabel_) {
            lastLabel_ = label;
            lastTextSize_ = QFontMetricsF(badgeFont_).size(Qt::TextSingleLine, label);
            ++measurements_;
        }
    }
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    layout_ = frameLayout(hasRect ? localRect : std::nullopt, pixelSize, bounds, lastTextSize_);
    shapes_ = annotationShapes(annotations, bounds);
    QWidget::update();
}

void OverlayLayerView::hideSelectionLayers() {
    layout_ = FrameLayout{};
    QWidget::update();
}

void OverlayLayerView::clearAll() {
    layout_ = FrameLayout{};
    shapes_.clear();
    QWidget::update();
}

void OverlayLayerView::paintFrame(QPainter& painter, bool withDims) const {
    painter.setRenderHint(QPainter::Antialiasing);
    if (layout_.hasRect) {
        if (withDims) {
            for (const QRectF& dim : layout_.dims) painter.fillRect(dim, QColor::fromRgbF(0, 0, 0, 0.3f));
        }
    }
    drawAnnotationShapes(painter, shapes_);
    if (!layout_.hasRect) return;
    // Borders drawn inside their rectangles, as a layer's border is.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.45f), 1));
    painter.drawRect(layout_.outerBorder.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.94f), 2));
    painter.drawRect(layout_.innerBorder.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor::fromRgbF(0.35f, 0.78f, 1.0f, 1.0f), cornerLineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(layout_.corners);
    if (!layout_.badge) return;
    const QRectF badge = *layout_.badge;
    QPainterPath pill;
    pill.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.fillPath(pill, QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.84f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.8));
    painter.drawPath(pill);
    painter.setFont(badgeFont_);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.95f));
    painter.drawText(layout_.badgeText.translated(badge.topLeft()), Qt::AlignHCenter | Qt::AlignVCenter, lastLabel_);
}

void OverlayLayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintFrame(painter, true);
}

QRegion OverlayLayerView::drawnRegion() const {
    if (width() <= 0 || height() <= 0) return {};
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintFrame(painter, false);
    }
    // Every pixel that shows anything, however faint, belongs to the shape: runs of them per row.
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && qAlpha(line[x]) == 0) ++x;
            const int start = x;
            while (x < image.width() && qAlpha(line[x]) > 0) ++x;
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

OverlayWindow::OverlayWindow(bool translucent) : canvas_(new OverlayLayerView(this)), translucent_(translucent) {
    prepareOverlayWindow(this, QRect(0, 0, 100, 100), true, translucent);
    // The owner closes and deletes the window itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    canvas_->setGeometry(rect());
}

void OverlayWindow::reshape() {
    if (translucent_) return;
    const QRegion drawn = canvas_->drawnRegion();
    // An empty mask would show the whole window; one pixel outside the screen shows nothing.
    setMask(drawn.isEmpty() ? QRegion(-1, -1, 1, 1) : drawn);
}

void OverlayWindow::resizeEvent(QResizeEvent* event) {
    canvas_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

}  // namespace tavlin
