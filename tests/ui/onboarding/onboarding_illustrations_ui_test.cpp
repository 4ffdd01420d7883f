// The onboarding's pictures: the corner-bracket path, the preview card's demo loop on a manual clock
// (its sequence and waits, still when granted or under reduced motion, restarted on a change), its
// appearance values checked in the drawn pixels, and the viewfinder's pulse and glow.
#include "TavlinMac/ui/onboarding/onboarding_illustrations.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineF>
#include <cmath>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "tests/support/manual_main_actor.h"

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

struct CardRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualMainActor actor{clock};
    std::unique_ptr<AccessibilitySystemPreviewCard> make(bool granted, bool reduceMotion, bool dark = false) {
        auto card = std::make_unique<AccessibilitySystemPreviewCard>(actor, "Tavlin", "Privacy › Input", granted,
                                                                     reduceMotion, dark);
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->show();
        return card;
    }
};

TEST(AccessibilitySystemPreviewCard, TheDemoLoopRunsItsSequenceOnTheClock) {
    CardRig r;
    auto card = r.make(false, false);
    auto state = [&card] {
        return std::string(card->demoToggleOn() ? "on" : "off") + (card->rippleActive() ? "+ripple" : "");
    };
    EXPECT_EQ(state(), "off");
    for (int cycle = 0; cycle < 2; ++cycle) {
        r.actor.advance(0.59);
        EXPECT_EQ(state(), "off");
        r.actor.advance(0.02);
        EXPECT_EQ(state(), "on+ripple");
        r.actor.advance(1.43);
        EXPECT_EQ(state(), "on+ripple");
        r.actor.advance(0.02);
        EXPECT_EQ(state(), "off");
        r.actor.advance(0.24);  // the pause ends 0.25 s after the switch went off; a cycle is 2.3 s
        EXPECT_EQ(state(), "off");
    }
    // Granted mid-loop: the loop ends with the switch on and no ripple.
    r.actor.advance(0.6);
    ASSERT_EQ(state(), "on+ripple");
    card->setGranted(true);
    EXPECT_EQ(state(), "on");
    EXPECT_FALSE(card->loopRunning());
    EXPECT_FALSE(card->showsRipple());
    EXPECT_EQ(card->demoSwitchColor(), TLColor::success());
    // And back: the loop starts over from off.
    card->setGranted(false);
    EXPECT_EQ(state(), "off");
    EXPECT_TRUE(card->loopRunning());
    card->hide();
    EXPECT_FALSE(card->loopRunning());
}

TEST(AccessibilitySystemPreviewCard, StillWhenGrantedOrUnderReducedMotion) {
    CardRig r;
    for (auto [granted, reduce] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        auto card = r.make(granted, reduce);
        EXPECT_TRUE(card->demoToggleOn());
        EXPECT_FALSE(card->rippleActive());
        EXPECT_FALSE(card->showsRipple());
        EXPECT_FALSE(card->loopRunning());
        EXPECT_EQ(card->demoSwitchColor(), granted ? TLColor::success() : AccessibilitySystemPreviewCard::demoBlue());
        r.actor.advance(5);
        EXPECT_TRUE(card->demoToggleOn());
    }
    // Turning reduced motion off starts the loop.
    auto card = r.make(false, true);
    card->setReduceMotion(false);
    EXPECT_TRUE(card->loopRunning());
    EXPECT_FALSE(card->demoToggleOn());
}

QColor over(const QColor& base, const QColor& top, double opacity) {
    const double a = top.alphaF() * opacity;
    auto mix = [a](double b, double t) { return b * (1 - a) + t * a; };
    return QColor::fromRgbF(float(mix(base.redF(), top.redF())), float(mix(base.greenF(), top.greenF())),
                            float(mix(base.blueF(), top.blueF())));
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

TEST(AccessibilitySystemPreviewCard, DarkAndLightValuesShowInThePixels) {
    CardRig r;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        TLColor::setAppearanceProvider([appearance] { return appearance; });
        const bool dark = appearance == Appearance::dark;
        auto card = r.make(true, true, dark);
        EXPECT_DOUBLE_EQ(card->shadowOpacity(), dark ? 0.25 : 0.08);
        QImage image(card->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect c = card->cardRect();
        const QColor fill = over(Qt::black, TLColor::cardFill(), 1.0);
        const QColor header = image.pixelColor(c.left() + 390, c.top() + 16);
        EXPECT_TRUE(near(header, over(fill, TLColor::textPrimary(), dark ? 0.03 : 0.025)))
            << header.name().toStdString() << " " << over(fill, TLColor::textPrimary(), dark ? 0.03 : 0.025).name().toStdString();
        const QColor row = image.pixelColor(c.left() + 300, c.top() + 80);
        EXPECT_TRUE(near(row, over(fill, TLColor::success(), dark ? 0.08 : 0.07))) << row.name().toStdString();
    }
    TLColor::setAppearanceProvider({});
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
