#include "TavlinMac/ui/tl_components.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "TavlinMac/ui/tl_design_system.h"

namespace tavlin {
namespace {

struct AppearanceOverride {
    explicit AppearanceOverride(Appearance a) {
        TLColor::setAppearanceProvider([a] { return a; });
    }
    ~AppearanceOverride() { TLColor::setAppearanceProvider({}); }
};

struct ReduceMotion {
    explicit ReduceMotion(bool on) {
        MotionPreference::setProvider([on] { return on; });
    }
    ~ReduceMotion() { MotionPreference::setProvider({}); }
};

// The widget drawn on white, without its own background.
QImage onWhite(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void hover(QWidget& widget, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

TEST(TLComponents, CardCastsAShadowOnlyInLight) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceOverride scheme(appearance);
        TLCard card(16, 14);
        card.resize(200, 120);
        const QImage image = onWhite(card);
        // Just below the surface's bottom edge, in the middle.
        const QRgb below = image.pixel(100, 120 - 12 - 4 + 2);
        if (appearance == Appearance::light)
            EXPECT_LT(qGray(below), 255) << "no shadow in light";
        else
            EXPECT_EQ(below, qRgb(255, 255, 255)) << "a shadow in dark";
    }
}

TEST(TLComponents, RowWithoutHoverNeverFills) {
    TLRow still(40, 12, 8, false);
    TLRow lively(40, 12, 8, true);
    for (TLRow* row : {&still, &lively}) {
        row->resize(200, 40);
        hover(*row, true);
    }
    EXPECT_FALSE(still.showsHoverFill());
    EXPECT_EQ(onWhite(still).pixel(100, 20), qRgb(255, 255, 255));
    EXPECT_TRUE(lively.showsHoverFill());
    EXPECT_NE(onWhite(lively).pixel(100, 20), qRgb(255, 255, 255));
    hover(lively, false);
    EXPECT_FALSE(lively.showsHoverFill());
}

TEST(TLComponents, NoticeWrapsALongMessageAndHidesAnEmptyTitle) {
    TLNotice shortNotice(TLColor::warning(), "mic.fill", "", "Port busy.");
    TLNotice longNotice(TLColor::warning(), "mic.fill", "Title",
                        "The port you chose is busy, so another one is used until it is free again; change it "
                        "in Settings.");
    EXPECT_TRUE(shortNotice.titleLabel()->isHidden());
    EXPECT_FALSE(longNotice.titleLabel()->isHidden());
    EXPECT_TRUE(longNotice.messageLabel()->wordWrap());
    EXPECT_GT(longNotice.heightForWidth(240), shortNotice.heightForWidth(240));
}

TEST(TLComponents, BeaconBreathesOnlyWhileActiveWithMotion) {
    TLPrivacyBeacon inactive(TLColor::liveActivity(), "mic.fill", "Microphone in use", std::string(), false);
    inactive.show();
    EXPECT_FALSE(inactive.isBreathing());
    EXPECT_EQ(inactive.iconOpacity(), 1.0);
    EXPECT_TRUE(inactive.timeLabel()->isHidden());  // no "· " for an empty time

    TLPrivacyBeacon active(TLColor::liveActivity(), "mic.fill", "Microphone in use", std::string("5 sec. ago"), true);
    active.show();
    EXPECT_TRUE(active.isBreathing());
    EXPECT_EQ(active.timeLabel()->text().toStdString(), "· 5 sec. ago");
    {
        ReduceMotion reduce(true);
        active.updateBreathing();
        EXPECT_FALSE(active.isBreathing());
        EXPECT_EQ(active.iconOpacity(), 1.0);
    }
    active.updateBreathing();
    EXPECT_TRUE(active.isBreathing());
    active.setActive(false);
    EXPECT_FALSE(active.isBreathing());
}

TEST(TLComponents, SecondaryButtonTintAndPress) {
    TLSecondaryButton button("Remove", true, TLColor::danger());
    button.resize(button.sizeHint());
    EXPECT_NEAR(button.fillColor().alphaF(), 0.14, 0.01);
    EXPECT_EQ(button.labelColor(), TLColor::danger());
    hover(button, true);
    EXPECT_NEAR(button.fillColor().alphaF(), 0.20, 0.01);
    EXPECT_EQ(button.currentScale(), 1.0);
    button.setDown(true);
    EXPECT_EQ(button.currentScale(), 0.98);
}

// The ink of the tint's colour in a tile: its bounding box.
QRect inkOf(const QImage& image, QColor tint) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - tint.red()) < 40 && std::abs(c.green() - tint.green()) < 40 &&
                std::abs(c.blue() - tint.blue()) < 40)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST(TLComponents, IconTileSymbolStaysFourteenPixels) {
    for (int size : {28, 40}) {
        TLIconTile tile("mic.fill", QColor(200, 0, 0), QColor(255, 255, 255), size);
        const QRect ink = inkOf(onWhite(tile), QColor(200, 0, 0));
        ASSERT_FALSE(ink.isEmpty()) << size;
        EXPECT_LE(ink.width(), TLIconTile::symbolSize) << size;
        EXPECT_LE(ink.height(), TLIconTile::symbolSize) << size;
        EXPECT_GE(std::max(ink.width(), ink.height()), TLIconTile::symbolSize - 4) << size;
    }
}

}  // namespace
}  // namespace tavlin
