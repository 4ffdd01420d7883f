#include "TavlinMac/overlays/qt/annotation_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <cmath>

namespace tavlin {

namespace {

// Half the opening of the arrow's head, in radians (about 29°).
constexpr double arrowHeadAngle = 0.5067084925144828;
// What a text box keeps free at the canvas's edges.
constexpr double canvasInset = 8;

// The rectangle two opposite corners span; none when either side is 2 points or less.
std::optional<QRectF> spannedRect(QPointF a, QPointF b) {
    const QRectF rect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                      std::abs(b.y() - a.y()));
    if (rect.width() > 2 && rect.height() > 2) return rect;
    return std::nullopt;
}

double boxOrigin(double anchor, double size, double low, double high) {
    const double lo = low + canvasInset;
    const double hi = std::max(lo, high - size - canvasInset);
    return std::max(lo, std::min(anchor - size / 2, hi));
}

}  // namespace

QColor annotationColor(const LiveOverlayAnnotation& annotation) {
    const std::array<double, 4> rgba = annotation.drawnColor();
    return QColor::fromRgbF(float(rgba[0]), float(rgba[1]), float(rgba[2]), float(rgba[3]));
}

std::optional<QPointF> mappedPoint(const std::vector<double>& point, const QSizeF& size) {
    if (point.size() < 2 || !std::isfinite(point[0]) || !std::isfinite(point[1])) return std::nullopt;
    if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    return QPointF(LiveOverlayAnnotation::clampedUnit(point[0]) * size.width(),
                   LiveOverlayAnnotation::clampedUnit(point[1]) * size.height());
}

QPainterPath smoothedPath(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    const bool dot = std::ranges::all_of(points, [&](const QPointF& p) { return p == points.front(); });
    if (dot) {
        // A path keeps no segment of length 0; one this short still draws a dot with round caps.
        path.lineTo(points.front() + QPointF(0.01, 0));
        return path;
    }
    if (points.size() >= 3) {
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
        }
    }
    path.lineTo(points.back());
    return path;
}

double arrowHeadLength(double strokeWidth, double length) {
    return std::min(std::max(3.6 * strokeWidth, 16.0), 0.45 * length);
}

QPainterPath arrowPath(QPointF start, QPointF end, double strokeWidth) {
    QPainterPath path;
    path.moveTo(start);
    path.lineTo(end);
    const QPointF delta = end - start;
    const double head = arrowHeadLength(strokeWidth, std::hypot(delta.x(), delta.y()));
    const double angle = std::atan2(delta.y(), delta.x());
    const QPointF wing1 = end - head * QPointF(std::cos(angle - arrowHeadAngle), std::sin(angle - arrowHeadAngle));
    const QPointF wing2 = end - head * QPointF(std::cos(angle + arrowHeadAngle), std::sin(angle + arrowHeadAngle));
    path.moveTo(wing1);
    path.lineTo(end);
    path.lineTo(wing2);
    return path;
}

AnnotationMosaic mosaicBlock(const QRectF& rect) {
    AnnotationMosaic block;
    block.rect = rect;
    block.cornerRadius = std::min(0.18 * std::min(rect.width(), rect.height()), 8.0);
    block.cell = std::max(10.0, std::max(rect.width(), rect.height()) / 14);
    block.columns = std::max(1, int(std::ceil(rect.width() / block.cell)));
    block.rows = std::max(1, int(std::ceil(rect.height() / block.cell)));
    for (int row = 0; row < block.rows; ++row) {
        for (int column = 0; column < block.columns; ++column) {
            if ((row + column) % 2 == 0) {
                block.squares.addRect(column * block.cell, row * block.cell, block.cell, block.cell);
            }
        }
    }
    return block;
}

QSizeF measuredText(const QString& text, const QFont& font, const QSizeF& limit) {
    const QFontMetricsF metrics(font);
    const QRectF bounding = metrics.boundingRect(QRectF(QPointF(0, 0), limit),
                                                 Qt::AlignHCenter | Qt::TextWordWrap, text);
    return bounding.size();
}

AnnotationTextBox textBox(const LiveOverlayAnnotation& annotation, QPointF anchor, const QRectF& bounds,
                          const TextMeasure& measure) {
    AnnotationTextBox box;
    box.text = QString::fromStdString(annotation.text.value_or(std::string()));
    box.textColor = annotationColor(annotation);
    const double luminance =
        0.299 * box.textColor.redF() + 0.587 * box.textColor.greenF() + 0.114 * box.textColor.blueF();
    box.darkText = luminance < 0.3;
    const double size = annotation.fontSize(bounds.width(), bounds.height());
    box.font.setPointSizeF(size);
    box.font.setWeight(QFont::Bold);
    box.outline = box.darkText ? QColor::fromRgbF(1, 1, 1, 0.75f) : QColor::fromRgbF(0, 0, 0, 0.55f);
    box.background = box.darkText ? QColor::fromRgbF(1, 1, 1, 0.86f) : QColor::fromRgbF(0.05f, 0.06f, 0.09f, 0.7f);
    box.border = box.darkText ? QColor::fromRgbF(0, 0, 0, 0.16f) : QColor::fromRgbF(1, 1, 1, 0.26f);

    const QSizeF limit(std::max(0.78 * bounds.width(), 120.0), 0.75 * bounds.height());
    const QSizeF measured = measure(box.text, box.font, limit);
    const QSizeF text(std::ceil(measured.width()) + 4, std::ceil(measured.height()) + 4);
    const QSizeF padding(std::max(0.42 * size, 10.0), std::max(0.24 * size, 6.0));
    const QSizeF outer(text.width() + 2 * padding.width(), text.height() + 2 * padding.height());
    box.box = QRectF(QPointF(boxOrigin(anchor.x(), outer.width(), bounds.left(), bounds.right()),
                             boxOrigin(anchor.y(), outer.height(), bounds.top(), bounds.bottom())),
                     outer);
    box.cornerRadius = std::max(0.32 * size, 8.0);
    // One point lower on a bottom-up canvas is one point higher here.
    box.textRect = QRectF(QPointF(padding.width(), padding.height() + 1), text);
    return box;
}

std::vector<AnnotationShape> annotationShapes(const std::vector<LiveOverlayAnnotation>& annotations,
                                              const QRectF& bounds, const TextMeasure& measure) {
    std::vector<AnnotationShape> shapes;
    if (bounds.width() <= 1 || bounds.height() <= 1) return shapes;
    for (const LiveOverlayAnnotation& annotation : annotations) {
        std::vector<QPointF> points;
        for (const std::vector<double>& point : annotation.points) {
            if (const auto mapped = mappedPoint(point, bounds.size())) points.push_back(*mapped + bounds.topLeft());
        }
        if (points.empty()) continue;
        const QColor color = annotationColor(annotation);
        const double width = annotation.strokeWidth(bounds.width(), bounds.height());
        if (annotation.kind == "pen") {
            shapes.push_back(AnnotationStroke{smoothedPath(points), color, width});
        } else if (annotation.kind == "arrow") {
            const QPointF delta = points.back() - points.front();
            if (std::hypot(delta.x(), delta.y()) <= 2) continue;
            shapes.push_back(AnnotationStroke{arrowPath(points.front(), points.back(), width), color, width});
        } else if (annotation.kind == "rect") {
            const auto rect = spannedRect(points.front(), points.back());
            if (!rect) continue;
            const double radius =
                std::min({rect->width() / 2, rect->height() / 2, std::max(0.75 * width, 4.0)});
            QPainterPath path;
            path.addRoundedRect(*rect, radius, radius);
            shapes.push_back(AnnotationStroke{path, color, width});
        } else if (annotation.kind == "mosaic") {
            if (points.size() == 2) {
                const auto rect = spannedRect(points.front(), points.back());
                if (!rect) continue;
                shapes.push_back(mosaicBlock(*rect));
            } else {
                shapes.push_back(AnnotationBrush{smoothedPath(points), std::max(3.1 * width, 14.0)});
            }
        } else if (annotation.kind == "text") {
            if (!annotation.text || annotation.text->empty()) continue;
            shapes.push_back(textBox(annotation, points.front(), bounds, measure));
        }
    }
    return shapes;
}

namespace {

void drawStroke(QPainter& painter, const AnnotationStroke& stroke) {
    QPen pen(QColor::fromRgbF(0, 0, 0, 0.3f), stroke.width + 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawPath(stroke.path.translated(0, 1));
    pen.setColor(stroke.color);
    pen.setWidthF(stroke.width);
    painter.setPen(pen);
    painter.drawPath(stroke.path);
}

void drawMosaic(QPainter& painter, const AnnotationMosaic& block) {
    painter.save();
    QPainterPath outline;
    outline.addRoundedRect(block.rect, block.cornerRadius, block.cornerRadius);
    painter.setPen(Qt::NoPen);
    painter.fillPath(outline, QColor::fromRgbF(0.09f, 0.11f, 0.15f, 0.72f));
    painter.setClipPath(outline);
    painter.fillPath(block.squares.translated(block.rect.topLeft()), QColor::fromRgbF(1, 1, 1, 0.14f));
    painter.setClipping(false);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.34f), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

void drawTextBox(QPainter& painter, const AnnotationTextBox& box) {
    painter.save();
    QPainterPath outline;
    outline.addRoundedRect(box.box, box.cornerRadius, box.cornerRadius);
    painter.fillPath(outline.translated(0, 2), QColor::fromRgbF(0, 0, 0, 0.38f * 0.5f));
    painter.fillPath(outline, box.background);
    painter.setPen(QPen(box.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.setFont(box.font);
    const QRectF text = box.textRect.translated(box.box.topLeft());
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // The glyphs' outline: the label drawn around itself in the outline colour.
    painter.setPen(box.outline);
    for (const QPointF& offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)}) {
        painter.drawText(text.translated(offset), flags, box.text);
    }
    painter.setPen(box.textColor);
    painter.drawText(text, flags, box.text);
    painter.restore();
}

}  // namespace

void drawAnnotationShapes(QPainter& painter, const std::vector<AnnotationShape>& shapes) {
    for (const AnnotationShape& shape : shapes) {
        if (const auto* stroke = std::get_if<AnnotationStroke>(&shape)) {
            drawStroke(painter, *stroke);
        } else if (const auto* brush = std::get_if<AnnotationBrush>(&shape)) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor::fromRgbF(0.16f, 0.16f, 0.16f, 0.72f), brush->width, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(brush->path);
        } else if (const auto* block = std::get_if<AnnotationMosaic>(&shape)) {
            drawMosaic(painter, *block);
        } else if (const auto* box = std::get_if<AnnotationTextBox>(&shape)) {
            drawTextBox(painter, *box);
        }
    }
}

}  // namespace tavlin
