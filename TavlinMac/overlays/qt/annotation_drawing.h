#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "TavlinMac/services/selection_frame_overlay.h"

class QPainter;

namespace tavlin {

// What the phone's drawings become on the frame's canvas. Canvas coordinates are Qt's: points from the
// top left, y downward, so a normalized point (x, y) lands on (x × W, y × H).

// A pen line or an arrow, with its soft shadow.
struct AnnotationStroke {
    QPainterPath path;
    QColor color;
    double width = 0;
};

// The wide grey brush a mosaic drawn freehand leaves.
struct AnnotationBrush {
    QPainterPath path;
    double width = 0;
};

// A block that masks a region: a rounded dark tile with a checkerboard of cells.
struct AnnotationMosaic {
    QRectF rect;
    double cornerRadius = 0;
    double cell = 0;
    int columns = 0;
    int rows = 0;
    QPainterPath squares;  // in the block's own coordinates, clipped by the block
};

// A text label in a rounded box centred on its anchor.
struct AnnotationTextBox {
    QString text;
    QFont font;
    QColor textColor;
    QColor outline;     // drawn around the glyphs so they read on any background
    QColor background;  // light for dark text, dark otherwise
    QColor border;
    bool darkText = false;
    QRectF box;
    QRectF textRect;  // in the box's own coordinates
    double cornerRadius = 0;
};

using AnnotationShape = std::variant<AnnotationStroke, AnnotationBrush, AnnotationMosaic, AnnotationTextBox>;

// Measures a label set in `font`, wrapped within `limit`; the canvas uses Qt's font metrics.
using TextMeasure = std::function<QSizeF(const QString& text, const QFont& font, const QSizeF& limit)>;

// The annotation's sRGB colour: present components clamped, missing ones from the default red.
QColor annotationColor(const LiveOverlayAnnotation& annotation);
// A normalized point on a canvas of `size`; none when it has no finite x and y or the canvas is empty.
std::optional<QPointF> mappedPoint(const std::vector<double>& point, const QSizeF& size);

// A line through the points, rounded with quadratic curves through the midpoints.
QPainterPath smoothedPath(const std::vector<QPointF>& points);
// The shaft from start to end and an open head of two strokes.
QPainterPath arrowPath(QPointF start, QPointF end, double strokeWidth);
// How long the arrow's head strokes are.
double arrowHeadLength(double strokeWidth, double length);
// The mosaic block for a rectangle on the canvas.
AnnotationMosaic mosaicBlock(const QRectF& rect);
// A text box for an annotation's label anchored at `anchor`, kept 8 points inside `bounds`; the label's
// size comes from `measure`.
AnnotationTextBox textBox(const LiveOverlayAnnotation& annotation, QPointF anchor, const QRectF& bounds,
                          const TextMeasure& measure);
// Qt's measure of a wrapped label.
QSizeF measuredText(const QString& text, const QFont& font, const QSizeF& limit);

// The shapes of sanitized annotations on a canvas of `bounds`, in drawing order (later ones on top);
// those that cannot be drawn there are left out.
std::vector<AnnotationShape> annotationShapes(const std::vector<LiveOverlayAnnotation>& annotations,
                                              const QRectF& bounds, const TextMeasure& measure = measuredText);

// Paints the shapes.
void drawAnnotationShapes(QPainter& painter, const std::vector<AnnotationShape>& shapes);

}  // namespace tavlin
