#include "TavlinMac/ui/components/tl_surfaces.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "tests/ui/design_fixtures.h"

namespace tavlin {
namespace {

int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Both backdrops come out near the window colour in either appearance (a trace of what lies below
// shows through), the sidebar a shade apart.
TEST(TLSurfaces, BackdropsFillWithTheWindowColourAndTheSidebarStandsApart) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceOverride scheme(appearance);
        TLWindowBackdrop window;
        TLSidebarBackdrop sidebar;
        window.resize(60, 40);
        sidebar.resize(60, 40);
        const QColor windowPixel = onWhite(window).pixelColor(30, 20);
        const QColor sidebarPixel = onWhite(sidebar).pixelColor(30, 20);
        EXPECT_LE(distance(windowPixel, TLColor::windowBackground()), 20) << int(appearance);
        EXPECT_GT(distance(sidebarPixel, windowPixel), 3) << int(appearance);
        EXPECT_LE(distance(sidebarPixel, TLColor::windowBackground()), 80) << int(appearance);
    }
}

TEST(TLSurfaces, SurfaceTakesANewMaterialAndKeepsItsBlending) {
    VisualEffectSurface surface(VisualEffectMaterial::underWindowBackground, VisualEffectBlending::behindWindow);
    const QColor under = surface.fill();
    EXPECT_LT(under.alphaF(), 1.0f);  // translucent
    surface.setMaterial(VisualEffectMaterial::sidebar);
    EXPECT_NE(surface.fill(), under);
    surface.setBlendingMode(VisualEffectBlending::withinWindow);
    EXPECT_EQ(surface.blendingMode(), VisualEffectBlending::withinWindow);
}

TEST(TLSurfaces, AppIconDrawsTheApplicationIconOrKeepsAnEmptySquare) {
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    TLAppIcon none(48);
    EXPECT_EQ(none.size(), QSize(48, 48));
    const QImage empty = onWhite(none);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) ASSERT_EQ(empty.pixel(x, y), qRgb(255, 255, 255));

    QPixmap art(16, 16);
    art.fill(QColor(200, 40, 40));
    QApplication::setWindowIcon(QIcon(art));
    TLAppIcon icon(48);
    const QImage drawn = onWhite(icon);
    // Stretched over the whole square.
    EXPECT_EQ(drawn.pixelColor(2, 2), QColor(200, 40, 40));
    EXPECT_EQ(drawn.pixelColor(45, 45), QColor(200, 40, 40));
    QApplication::setWindowIcon(before);
}

}  // namespace
}  // namespace tavlin
