// The onboarding's pictures: the corner-bracket path and the viewfinder's pulse and glow.
#include "TavlinMac/ui/onboarding/onboarding_illustrations.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineF>
#include <cmath>

#include "TavlinMac/ui/design/tl_design_system.h"

namespace tavlin {
namespace {

TEST(CornerBracketsShape, FourOpenBracketsWithTheRadiusClampedToHalfAnArm) {
    const struct {
        const char* what;
        double arm, radius;
        QRectF rect;
        double r;  // the rounding drawn
    } cases[] = {
        {"radius as asked", 24, 8, {0, 0, 200, 100}, 8},
        {"radius above half the arm", 24, 20, {0, 0, 200, 100}, 12},
        {"square corners", 24, 0, {10, 20, 200, 100}, 0},
        {"a rectangle smaller than two arms", 24, 8, {0, 0, 30, 20}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QPainterPath path = CornerBracketsShape{c.arm, c.radius}.path(c.rect);
        // Four open brackets; each runs from its leg's end through its corner to the other leg's end.
        ASSERT_EQ(path.toSubpathPolygons().size(), 4u);
        const double minX = c.rect.left(), minY = c.rect.top(), maxX = c.rect.right(), maxY = c.rect.bottom();
        const QPointF expected[4][4] = {
            {{minX, minY + c.arm}, {minX, minY + c.r}, {minX + c.r, minY}, {minX + c.arm, minY}},
            {{maxX - c.arm, minY}, {maxX - c.r, minY}, {maxX, minY + c.r}, {maxX, minY + c.arm}},
            {{maxX, maxY - c.arm}, {maxX, maxY - c.r}, {maxX - c.r, maxY}, {maxX - c.arm, maxY}},
            {{minX + c.arm, maxY}, {minX + c.r, maxY}, {minX, maxY - c.r}, {minX, maxY - c.arm}},
        };
        const auto polygons = path.toSubpathPolygons();
        for (int b = 0; b < 4; ++b) {
            const QPolygonF& bracket = polygons[b];
            EXPECT_NE(bracket.first(), bracket.last()) << "bracket " << b << " is closed";
            EXPECT_EQ(bracket.first(), expected[b][0]) << b;
            EXPECT_EQ(bracket.last(), expected[b][3]) << b;
            EXPECT_TRUE(bracket.contains(expected[b][1])) << b;  // where the rounding starts
            EXPECT_TRUE(bracket.contains(expected[b][2])) << b;  // and where it ends
            // A quadratic rounding passes the corner at r·√2/4; square corners touch it.
            const QPointF corner = b == 0 ? QPointF(minX, minY) : b == 1 ? QPointF(maxX, minY)
                                   : b == 2 ? QPointF(maxX, maxY) : QPointF(minX, maxY);
            double closest = 1e9;
            for (const QPointF& p : bracket) closest = std::min(closest, QLineF(p, corner).length());
            EXPECT_NEAR(closest, c.r * std::sqrt(2.0) / 4, c.r * 0.05 + 1e-9) << b;
        }
    }
    // Legs are not shortened: on a small rectangle the top-left leg runs past the right edge.
    const QPainterPath small = CornerBracketsShape{24, 8}.path({0, 0, 30, 20});
    EXPECT_EQ(small.toSubpathPolygons().front().last(), QPointF(24, 0));
}

TEST(QRViewfinderFrame, PulsesUnlessMotionIsReducedAndGlowsAroundItsBrackets) {
    QRViewfinderFrame still(244, true);
    still.setAttribute(Qt::WA_DontShowOnScreen);
    still.show();
    EXPECT_FALSE(still.isPulsing());
    EXPECT_DOUBLE_EQ(still.currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(still.currentOpacity(), 0.85);
    EXPECT_EQ(still.size(), QSize(264, 264));

    QRViewfinderFrame breathing(244, false);
    breathing.setAttribute(Qt::WA_DontShowOnScreen);
    breathing.show();
    EXPECT_TRUE(breathing.isPulsing());
    EXPECT_GE(breathing.currentOpacity(), 0.55);
    breathing.hide();
    EXPECT_FALSE(breathing.isPulsing());

    QImage image(still.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    still.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRectF box = still.bracketRect();
    // On the line, the accent; a few pixels off it, the glow; in the middle, nothing.
    const QColor line = image.pixelColor(int(box.left()), int(box.top() + 16));
    EXPECT_GT(line.alpha(), 150);
    const QColor glow = image.pixelColor(int(box.left()) - 4, int(box.top() + 16));
    EXPECT_GT(glow.alpha(), 0);
    EXPECT_LT(glow.alpha(), line.alpha());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
}

}  // namespace
}  // namespace tavlin
