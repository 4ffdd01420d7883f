// The selection frame's drawing as geometry: annotation shapes and the frame's layout on a canvas.

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "TavlinMac/overlays/qt/annotation_drawing.h"
#include "TavlinMac/overlays/qt/frame_layer_view.h"

namespace tavlin {
namespace {

// Fonts need a GUI application; the offscreen one draws without a display.
struct GuiApplication {
    GuiApplication() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    int argc = 1;
    char name[15] = "overlays_tests";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

LiveOverlayAnnotation drawing(std::string kind, std::vector<std::vector<double>> points,
                              std::vector<double> color = {1, 0, 0, 1}) {
    LiveOverlayAnnotation a;
    a.kind = std::move(kind);
    a.color = std::move(color);
    a.lineWidth = 0.002;
    a.points = std::move(points);
    return *a.sanitized();
}

// Labels measure as 10 points per character and 20 high.
QSizeF fixedMeasure(const QString& text, const QFont&, const QSizeF&) { return QSizeF(10.0 * text.size(), 20); }

TEST(AnnotationDrawing, PathsAndSkippedShapes) {
    GuiApplication gui;
    EXPECT_DOUBLE_EQ(arrowHeadLength(2, 20), 9);    // 0.45 of the length
    EXPECT_DOUBLE_EQ(arrowHeadLength(2, 200), 16);  // at least 16
    EXPECT_DOUBLE_EQ(arrowHeadLength(10, 200), 36);

    const QPainterPath arrow = arrowPath({0, 0}, {20, 0}, 2);
    ASSERT_EQ(arrow.elementCount(), 5);  // shaft and two open head strokes
    const QPointF wing(arrow.elementAt(2).x, arrow.elementAt(2).y);
    EXPECT_NEAR(std::hypot(wing.x() - 20, wing.y()), 9, 1e-9);
    EXPECT_EQ(QPointF(arrow.elementAt(3).x, arrow.elementAt(3).y), QPointF(20, 0));

    for (const std::vector<QPointF>& same : {std::vector<QPointF>{{5, 5}}, std::vector<QPointF>{{5, 5}, {5, 5}}}) {
        const QPainterPath dot = smoothedPath(same);
        EXPECT_EQ(dot.elementCount(), 2);  // a segment short enough to draw a dot
        EXPECT_LT(dot.length(), 0.1);
    }
    const QPainterPath curve = smoothedPath({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(curve.currentPosition(), QPointF(10, 10));

    const QRectF canvas(0, 0, 1000, 500);
    struct Case {
        const char* name;
        LiveOverlayAnnotation annotation;
        size_t shapes;
    };
    const std::vector<Case> cases = {
        {"pen dot", drawing("pen", {{0.5, 0.5}}), 1},
        {"arrow 2 points long", drawing("arrow", {{0.5, 0.5}, {0.502, 0.5}}), 0},
        {"arrow", drawing("arrow", {{0.1, 0.5}, {0.5, 0.5}}), 1},
        {"rect 2 points wide", drawing("rect", {{0.1, 0.1}, {0.102, 0.5}}), 0},
        {"rect", drawing("rect", {{0.1, 0.1}, {0.2, 0.5}}), 1},
        {"mosaic 2 points high", drawing("mosaic", {{0.1, 0.1}, {0.5, 0.104}}), 0},
        {"mosaic brush", drawing("mosaic", {{0.1, 0.1}, {0.5, 0.2}, {0.6, 0.6}}), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(annotationShapes({c.annotation}, canvas, fixedMeasure).size(), c.shapes) << c.name;
    }
    EXPECT_TRUE(annotationShapes({drawing("pen", {{0.5, 0.5}})}, QRectF(0, 0, 1, 500), fixedMeasure).empty());

    const auto brush = annotationShapes({cases[6].annotation}, canvas, fixedMeasure);
    EXPECT_DOUBLE_EQ(std::get<AnnotationBrush>(brush[0]).width, 14);
}

TEST(AnnotationDrawing, MosaicBlockIsACheckerboard) {
    const AnnotationMosaic block = mosaicBlock(QRectF(10, 20, 700, 140));
    EXPECT_DOUBLE_EQ(block.cell, 50);
    EXPECT_EQ(block.columns, 14);
    EXPECT_EQ(block.rows, 3);
    EXPECT_DOUBLE_EQ(block.cornerRadius, 8);
    EXPECT_TRUE(block.squares.contains(QPointF(25, 25)));    // row 0, column 0
    EXPECT_FALSE(block.squares.contains(QPointF(75, 25)));   // row 0, column 1
    EXPECT_TRUE(block.squares.contains(QPointF(75, 75)));    // row 1, column 1
    EXPECT_TRUE(block.squares.contains(QPointF(625, 125)));   // row 2, column 12
    EXPECT_FALSE(block.squares.contains(QPointF(675, 125)));  // row 2, column 13
    EXPECT_DOUBLE_EQ(mosaicBlock(QRectF(0, 0, 30, 20)).cell, 10);
}

TEST(AnnotationDrawing, TextBoxesStayInsideAndPickTheirOutline) {
    GuiApplication gui;
    const QRectF canvas(0, 0, 1512, 982);
    LiveOverlayAnnotation label = drawing("pen", {{0.5, 0.5}});
    label.kind = "text";
    label.text = "Hi";
    label.fontScale = 0.012;  // 12 points: padding 10 × 6
    label = *label.sanitized();

    // Anchored 5 points from the right edge: pushed left, 8 points inside.
    const AnnotationTextBox right = textBox(label, QPointF(1507, 491), canvas, fixedMeasure);
    EXPECT_DOUBLE_EQ(right.box.right(), 1512 - 8);
    EXPECT_DOUBLE_EQ(right.box.width(), 24 + 20);
    EXPECT_DOUBLE_EQ(right.box.height(), 24 + 12);
    EXPECT_DOUBLE_EQ(right.box.center().y(), 491);
    const AnnotationTextBox corner = textBox(label, QPointF(0, 0), canvas, fixedMeasure);
    EXPECT_EQ(corner.box.topLeft(), QPointF(8, 8));

    struct Case {
        std::vector<double> color;
        bool dark;
        QColor outline;
    };
    const std::vector<Case> cases = {
        {{1, 1, 1}, false, QColor::fromRgbF(0, 0, 0, 0.55f)},
        {{0, 0, 0}, true, QColor::fromRgbF(1, 1, 1, 0.75f)},
        {{0, 0, 1}, true, QColor::fromRgbF(1, 1, 1, 0.75f)},  // blue alone is dark
        {{0, 1, 0}, false, QColor::fromRgbF(0, 0, 0, 0.55f)},
    };
    for (const Case& c : cases) {
        label.color = c.color;
        const AnnotationTextBox box = textBox(label, QPointF(500, 500), canvas, fixedMeasure);
        EXPECT_EQ(box.darkText, c.dark);
        EXPECT_EQ(box.outline, c.outline);
        EXPECT_EQ(box.background.lightnessF() > 0.5, c.dark);
    }
}

TEST(SelectionFrameLayout, CornersBadgeAndDims) {
    GuiApplication gui;
    const QRectF canvas(0, 0, 1000, 600);
    const QSizeF label(80, 14);
    EXPECT_DOUBLE_EQ(frameLayout(QRectF(100, 100, 60, 40), std::nullopt, canvas, label).armLength, 14.5);
    EXPECT_DOUBLE_EQ(frameLayout(QRectF(100, 100, 300, 250), std::nullopt, canvas, label).armLength, 30.5);
    EXPECT_EQ(frameLayout(QRectF(100, 100, 300, 250), std::nullopt, canvas, label).corners.elementCount(), 16);

    // Room above: the badge sits 8 points over the top left corner.
    const FrameLayout middle = frameLayout(QRectF(100, 200, 300, 200), PixelSize{600, 400}, canvas, label);
    ASSERT_TRUE(middle.badge);
    EXPECT_EQ(*middle.badge, QRectF(106, 200 - 8 - 22, 98, 22));
    EXPECT_EQ(middle.badgeText, QRectF(0, 3, 98, 16));
    // At the top edge: inside, 8 points under the rectangle's top.
    const FrameLayout top = frameLayout(QRectF(100, 0, 300, 200), PixelSize{600, 400}, canvas, label);
    EXPECT_DOUBLE_EQ(top.badge->top(), 8);
    // On a low canvas: never lower than 8 points above the bottom.
    const FrameLayout low = frameLayout(QRectF(100, 0, 300, 10), PixelSize{1, 1}, QRectF(0, 0, 1000, 30), label);
    EXPECT_DOUBLE_EQ(low.badge->bottom(), 30 - 8);
    // Narrow, at the right edge: ends 8 points inside.
    const FrameLayout right = frameLayout(QRectF(980, 300, 20, 100), PixelSize{40, 200}, canvas, label);
    EXPECT_DOUBLE_EQ(right.badge->right(), 1000 - 8);
    // No pixel size, no badge.
    EXPECT_FALSE(frameLayout(QRectF(100, 200, 300, 200), PixelSize{0, 5}, canvas, label).badge);

    // A rectangle over the whole canvas leaves empty dims.
    const FrameLayout whole = frameLayout(canvas, PixelSize{2000, 1200}, canvas, label);
    for (const QRectF& dim : whole.dims) EXPECT_DOUBLE_EQ(dim.width() * dim.height(), 0);
    EXPECT_EQ(whole.dims[0], QRectF(0, 0, 1000, 0));
    EXPECT_EQ(middle.dims[3], QRectF(400, 200, 600, 200));

    EXPECT_EQ(badgeLabel(PixelSize{2880, 1800}).toStdString(), "2880 \u00D7 1800");
}

TEST(SelectionFrameLayout, OnePointRectangleHidesTheFrameButDrawsAnnotations) {
    GuiApplication gui;
    OverlayLayerView view;
    view.resize(400, 300);
    view.update(QRectF(10, 10, 1, 100), PixelSize{2, 200}, {drawing("pen", {{0.5, 0.5}})}, 2);
    EXPECT_FALSE(view.layout().hasRect);
    EXPECT_TRUE(view.drawnRegion().contains(QPoint(200, 150)));  // the dot
    EXPECT_FALSE(view.drawnRegion().contains(QPoint(10, 50)));

    // The badge is measured only when its label changes.
    view.update(QRectF(10, 10, 100, 100), PixelSize{200, 200}, {}, 2);
    view.update(QRectF(20, 20, 100, 100), PixelSize{200, 200}, {}, 2);
    EXPECT_EQ(view.measurements(), 1);
    EXPECT_TRUE(view.layout().badge);
    view.update(QRectF(20, 20, 101, 100), PixelSize{202, 200}, {}, 2);
    EXPECT_EQ(view.measurements(), 2);

    view.update(std::nullopt, std::nullopt, {}, 2);
    EXPECT_FALSE(view.layout().hasRect);
    EXPECT_TRUE(view.drawnRegion().isEmpty());
}

}  // namespace
}  // namespace tavlin
