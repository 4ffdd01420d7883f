#include "TavlinMac/ui/components/tl_components.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <cmath>
#include <gtest/gtest.h>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "tests/ui/design_fixtures.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

void hover(QWidget& widget, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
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
        // A change of the preference reaches the beacon by itself.
        ReduceMotion reduce(true);
        EXPECT_FALSE(active.isBreathing());
        EXPECT_EQ(active.iconOpacity(), 1.0);
    }
    EXPECT_TRUE(active.isBreathing());
    active.setActive(false);
    EXPECT_FALSE(active.isBreathing());
}

TEST(TLComponents, SecondaryButtonTintAndPress) {
    TLSecondaryButton button("Remove", true, false, TLColor::danger());
    button.resize(button.sizeHint());
    EXPECT_NEAR(button.fillColor().alphaF(), 0.14, 0.01);
    EXPECT_EQ(button.labelColor(), TLColor::danger());
    hover(button, true);
    EXPECT_NEAR(button.fillColor().alphaF(), 0.20, 0.01);
    EXPECT_EQ(button.currentScale(), 1.0);
    button.setDown(true);
    EXPECT_EQ(button.currentScale(), 0.98);
}

// Pixels that differ from white by more than a trace.
int inkCount(const QImage& image, QRect area = QRect()) {
    if (area.isNull()) area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 250) ++count;
    return count;
}

bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(TLComponents, ButtonStylesDrawTheirLooks) {
    AppearanceOverride scheme(Appearance::light);
    ReduceMotion still(true);
    TLPrimaryButton primary("Pair", false, false);
    TLTextButton text("Skip", true);
    TLSecondaryButton plain("Refresh", false, true, std::nullopt);
    struct Case {
        TLStyledButton* button;
        QColor fill;
        QColor hoveredFill;
        QColor label;
        QColor hoveredLabel;
    };
    QColor clear = TLColor::hairline();
    clear.setAlpha(0);
    QColor accentHover = TLColor::accent();
    accentHover.setAlphaF(0.9f);
    const Case cases[] = {
        {&primary, TLColor::accent(), accentHover, TLColor::onAccent(), TLColor::onAccent()},
        {&text, clear, TLColor::hairline(), TLColor::textSecondary(), TLColor::textPrimary()},
        {&plain, TLColor::hairline(), TLColor::strongHairline(), TLColor::textPrimary(), TLColor::textPrimary()},
    };
    for (const Case& c : cases) {
        const QString name = c.button->text();
        c.button->resize(c.button->sizeHint());
        EXPECT_EQ(c.button->fillColor(), c.fill) << name.toStdString();
        EXPECT_EQ(c.button->labelColor(), c.label) << name.toStdString();
        const QImage image = onWhite(*c.button);
        EXPECT_GT(inkCount(image), 0) << name.toStdString();  // the label at least
        hover(*c.button, true);
        EXPECT_EQ(c.button->fillColor(), c.hoveredFill) << name.toStdString();
        EXPECT_EQ(c.button->labelColor(), c.hoveredLabel) << name.toStdString();
        hover(*c.button, false);
    }
    // The primary fill is the accent, seen in the corner of the label's padding.
    EXPECT_TRUE(near(onWhite(primary).pixelColor(8, primary.height() / 2), TLColor::accent()));
    // Padding around the label: compact text buttons 10/5, full-size primary 16/9.
    const QSize textLabel = text.fontMetrics().size(Qt::TextSingleLine, "Skip");
    EXPECT_EQ(text.sizeHint(), textLabel + QSize(20, 10));
    const QSize primaryLabel = primary.fontMetrics().size(Qt::TextSingleLine, "Pair");
    EXPECT_EQ(primary.sizeHint(), primaryLabel + QSize(32, 18));
    // Full width stretches; the text style never does.
    EXPECT_EQ(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(text.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(TLComponents, PressedButtonShrinksAboutItsCentre) {
    AppearanceOverride scheme(Appearance::light);
    ReduceMotion still(true);
    TLPrimaryButton button("Pair", false, false);
    button.resize(120, 40);
    EXPECT_TRUE(near(onWhite(button).pixelColor(0, 20), TLColor::accent(), 8));
    button.setDown(true);
    const QImage down = onWhite(button);
    EXPECT_EQ(button.paintedScale(), TLStyledButton::pressedScale);
    // 98 % of 120 px about the centre starts 1.2 px in: the first column is white, the middle still filled.
    EXPECT_EQ(down.pixel(0, 20), qRgb(255, 255, 255));
    EXPECT_TRUE(near(down.pixelColor(4, 20), TLColor::accent(), 8));
}

TEST(TLComponents, HoverEasesInWithMotionAndJumpsWithout) {
    AppearanceOverride scheme(Appearance::light);
    TLSecondaryButton button("Remove", true, false, TLColor::danger());
    button.show();
    {
        ReduceMotion still(true);
        hover(button, true);
        EXPECT_EQ(button.paintedFill(), button.fillColor());
        hover(button, false);
        EXPECT_EQ(button.paintedFill(), button.fillColor());
    }
    hover(button, true);
    // Under way: not yet the hovered fill, then there once the ease has run.
    EXPECT_NE(button.paintedFill(), button.fillColor());
    EXPECT_TRUE(processEventsUntil([&] { return button.paintedFill() == button.fillColor(); }));

    TLRow row(40, 12, 8, true);
    row.show();
    hover(row, true);
    EXPECT_LT(row.hoverProgress(), 1.0);
    EXPECT_TRUE(processEventsUntil([&] { return row.hoverProgress() == 1.0; }));
}

TEST(TLComponents, SwitchTogglesAndAControlledOneWaitsForItsOwner) {
    AppearanceOverride scheme(Appearance::light);
    ReduceMotion still(true);
    TLSwitch free;
    std::vector<bool> requests;
    QObject::connect(&free, &TLSwitch::toggleRequested, [&](bool on) { requests.push_back(on); });
    EXPECT_FALSE(free.isOn());
    const QImage off = onWhite(free);
    free.click();
    EXPECT_TRUE(free.isOn());
    EXPECT_EQ(free.knobPosition(), 1.0);
    const QImage on = onWhite(free);
    // The white knob sits right when on and the accent track shows on the left; the reverse when off.
    const int y = TLSwitch::trackHeight / 2;
    EXPECT_TRUE(near(on.pixelColor(6, y), TLColor::accent(), 40));
    EXPECT_TRUE(near(on.pixelColor(TLSwitch::trackWidth - 9, y), Qt::white, 12));
    EXPECT_TRUE(near(off.pixelColor(TLSwitch::trackWidth - 6, y), TLColor::strongHairline(), 40) ||
                qGray(off.pixel(TLSwitch::trackWidth - 6, y)) > 200);
    EXPECT_FALSE(near(off.pixelColor(6, y), TLColor::accent(), 40));
    free.click();
    EXPECT_FALSE(free.isOn());
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));

    TLSwitch controlled;
    controlled.setControlled(true);
    bool asked = false;
    QObject::connect(&controlled, &TLSwitch::toggleRequested, [&](bool on) { asked = on; });
    controlled.click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(controlled.isOn());  // refused until the owner says otherwise
    controlled.setOn(true);
    EXPECT_TRUE(controlled.isOn());
    EXPECT_EQ(controlled.knobPosition(), 1.0);
}

TEST(TLComponents, KnobSlidesWithMotion) {
    TLSwitch toggle;
    toggle.show();
    toggle.click();
    EXPECT_LT(toggle.knobPosition(), 1.0);
    EXPECT_TRUE(processEventsUntil([&] { return toggle.knobPosition() == 1.0; }));
}

TEST(TLComponents, PillBadgeIsTextOnACapsuleWithAnOptionalDotAndSymbol) {
    AppearanceOverride scheme(Appearance::light);
    const QColor foreground(20, 120, 60);
    const QColor background(220, 240, 225);
    const QColor dot(200, 30, 30);
    TLPillBadge plain("Online", std::nullopt, std::nullopt, foreground, background);
    TLPillBadge dotted("Online", std::nullopt, dot, foreground, background);
    TLPillBadge symbol("Camera", std::string("video.fill"), std::nullopt, foreground, background);
    for (TLPillBadge* badge : {&plain, &dotted, &symbol}) badge->resize(badge->sizeHint());
    EXPECT_GT(dotted.sizeHint().width(), plain.sizeHint().width());

    const QImage image = onWhite(plain);
    // The capsule: background in the middle of the leading padding, white in the rounded-off corner.
    EXPECT_TRUE(near(image.pixelColor(4, image.height() / 2), background, 6));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    // Text ink in the foreground colour.
    EXPECT_FALSE(inkOf(image, foreground).isEmpty());
    EXPECT_TRUE(inkOf(image, dot).isEmpty());

    const QImage dottedImage = onWhite(dotted);
    const QRect dotInk = inkOf(dottedImage, dot);
    ASSERT_FALSE(dotInk.isEmpty());
    EXPECT_LE(dotInk.width(), 7);
    EXPECT_GE(dotInk.left(), 8);
    EXPECT_LT(dotInk.right(), 8 + 7);

    EXPECT_FALSE(inkOf(onWhite(symbol), foreground).isEmpty());
    plain.setText("Offline");
    EXPECT_EQ(plain.text(), "Offline");
}

TEST(TLComponents, StatusLightDotKeepsItsSizeWhileTheHaloScales) {
    const QColor green(30, 160, 90);
    for (double scale : {1.0, 1.6}) {
        TLStatusLight light(green, scale);
        EXPECT_EQ(light.width(), int(std::ceil(22 * scale)));
        const QImage image = onWhite(light);
        const QPoint centre(light.width() / 2, light.height() / 2);
        EXPECT_TRUE(near(image.pixelColor(centre), green, 8)) << scale;
        // Full colour only inside the 8 px dot.
        const QRect solid = inkOf(image, green);
        EXPECT_LE(solid.width(), TLStatusLight::dotDiameter + 3) << scale;
        // The halo tints beyond the dot but fades out before its edge.
        EXPECT_LT(qGray(image.pixel(centre.x() + 6, centre.y())), 250) << scale;
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << scale;
    }
}

TEST(TLComponents, SectionHeaderIsSmallTertiaryText) {
    AppearanceOverride scheme(Appearance::light);
    TLSectionHeader header("GENERAL");
    header.resize(header.sizeHint());
    EXPECT_EQ(header.font().pixelSize(), TLFont::small().pixelSize());
    EXPECT_EQ(header.palette().color(QPalette::WindowText), TLColor::textTertiary());
    EXPECT_EQ(header.contentsMargins().left(), 4);
    EXPECT_GT(inkCount(onWhite(header)), 0);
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
