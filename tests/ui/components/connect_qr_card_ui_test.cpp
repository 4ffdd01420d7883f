// The pairing QR card and its countdown on the coordinator rig's manual clock: ceiling by the expiry
// and floor by the coordinator's fallback, the clamp at the code's life, the stop at 0 and the restart
// for a new code, ticks only while on screen; the card's paddings, states and language.
#include "TavlinMac/ui/components/connect_qr_card.h"

#include <gtest/gtest.h>
#include <QImage>

#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

QImage grab(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

TEST(PairCountdown, CeilingByTheExpiryFloorByTheFallback) {
    LanguageOverride en(AppLanguage::en);
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startWithCodeFor(299.2);
    PairCountdownLeafView byExpiry(c, 220);
    byExpiry.show();
    EXPECT_EQ(byExpiry.text().toStdString(), "Code renews in 5:00");

    // A code the coordinator has not published: only its own floor knows it.
    CoordinatorRig quiet;
    auto& q = quiet.make();
    quiet.factory.store->issuePairingToken(299.2, quiet.clock->now());
    ASSERT_FALSE(q.state().pairExpiresAt());
    PairCountdownLeafView byFallback(q, 220);
    byFallback.show();
    EXPECT_EQ(byFallback.text().toStdString(), "Code renews in 4:59");
}

TEST(PairCountdown, ALongerLifeShowsAFullRing) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startWithCodeFor(400);
    PairCountdownLeafView row(c, 176);
    row.show();
    EXPECT_EQ(row.remainingSeconds(), 400);
    EXPECT_EQ(row.clampedSeconds(), 300);
    EXPECT_DOUBLE_EQ(row.progress(), 1.0);
}

TEST(PairCountdown, StopsAtZeroAndANewCodeRestartsIt) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startWithCodeFor(3);
    PairCountdownLeafView row(c, 220);
    row.show();
    EXPECT_EQ(row.remainingSeconds(), 3);
    rig.actor->advance(1);
    EXPECT_EQ(row.remainingSeconds(), 2);
    rig.actor->advance(2);
    EXPECT_EQ(row.remainingSeconds(), 0);
    EXPECT_EQ(PairCountdownLeafView::minutesAndSeconds(row.clampedSeconds()), "0:00");
    EXPECT_DOUBLE_EQ(row.progress(), 0.0);
    EXPECT_FALSE(row.ticking());

    rig.actor->advance(0.3);  // the coordinator issues the next code
    EXPECT_EQ(row.remainingSeconds(), 300);
    EXPECT_TRUE(row.ticking());
    rig.actor->advance(1);
    EXPECT_EQ(row.remainingSeconds(), 299);
}

TEST(PairCountdown, TicksOnlyWhileOnScreen) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startWithCodeFor(120);
    const size_t before = rig.actor->pendingTimers();
    {
        PairCountdownLeafView row(c, 220);
        EXPECT_FALSE(row.ticking());
        row.show();
        EXPECT_TRUE(row.ticking());
        rig.actor->advance(5);
        row.hide();
        EXPECT_FALSE(row.ticking());
        rig.actor->advance(5);
        EXPECT_EQ(row.remainingSeconds(), 115);  // nothing ticked while hidden
        row.show();
        EXPECT_EQ(row.remainingSeconds(), 110);
        EXPECT_TRUE(row.ticking());
    }
    rig.actor->advance(1);  // a removed row's tick does not run
    EXPECT_LE(rig.actor->pendingTimers(), before + 1);
}

TEST(ConnectQRCard, PaddingAndNoNetworkSymbolFollowTheSize) {
    CoordinatorRig rig;
    auto& c = rig.make();
    struct Case {
        int size;
        double padding;
        double symbol;
    } cases[] = {{160, 10.4, 20}, {224, 14.56, 26.88}, {220, 14.3, 26.4}};
    for (const auto& test : cases) {
        ConnectQRCardView card(c, test.size, 16);
        EXPECT_NEAR(card.padding(), test.padding, 1e-9) << test.size;
        EXPECT_NEAR(card.noNetworkSymbolSize(), test.symbol, 1e-9) << test.size;
    }
}

TEST(ConnectQRCard, ImageWinsOverNoNetworkAndTheCardStaysWhite) {
    CoordinatorRig rig;
    auto& c = rig.make();
    ConnectQRCardView card(c, 160, 16);
    EXPECT_EQ(card.content(), ConnectQRCardView::Content::refreshing);
    rig.startAndSucceed();
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_EQ(card.content(), ConnectQRCardView::Content::image);
    rig.interfaces.clear();
    c.refreshInterfaces();
    rig.actor->runPending();
    ASSERT_FALSE(c.state().pairURI());
    EXPECT_EQ(card.content(), ConnectQRCardView::Content::noNetwork);
    const QImage noNetwork = grab(card);

    // A chosen address makes a link again while no interface is listed.
    c.setSelectedIP("192.168.1.5");
    rig.actor->runPending();
    ASSERT_TRUE(c.state().isRunning() && c.state().interfaces().empty() && c.state().pairURI());
    EXPECT_EQ(card.content(), ConnectQRCardView::Content::image);
    c.setSelectedIP(std::nullopt);
    rig.actor->runPending();
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        TLColor::setAppearanceProvider([appearance] { return appearance; });
        const QImage image = grab(card);
        EXPECT_EQ(image, noNetwork);
        EXPECT_EQ(image.pixel(80, 4), qRgb(255, 255, 255));
        bool ink = false;
        for (int y = 90; y < 150 && !ink; ++y)
            for (int x = 12; x < 148 && !ink; ++x) ink = qGray(image.pixel(x, y)) < 200;
        EXPECT_TRUE(ink) << "no text drawn";
    }
    TLColor::setAppearanceProvider({});
}

TEST(ConnectQRCard, TheModulesAreSharpAndTheCodeSitsInsideThePadding) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    ConnectQRCardView card(c, 220, 20);
    const QImage image = grab(card);
    std::set<QRgb> colours;
    int darkLeft = 220, darkTop = 220;
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 220; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (x > 20 && x < 200 && y > 20 && y < 200) colours.insert(pixel);
            if (qGray(pixel) < 64) {
                darkLeft = std::min(darkLeft, x);
                darkTop = std::min(darkTop, y);
            }
        }
    EXPECT_EQ(colours, (std::set<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)})) << "smoothed modules";
    EXPECT_GE(darkLeft, 14);
    EXPECT_GE(darkTop, 14);
}

TEST(ConnectQRCard, CastsItsShadowBelowTheCard) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startAndSucceed();
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(260, 300);
    auto* card = new ConnectQRCardView(c, 160, 16, &host);
    card->move(50, 50);
    host.show();
    const QImage image = grab(host);
    const int x = 130;  // the card's middle column
    const int top = 50, bottom = 50 + 160;
    // Black at 14 %, blurred, 6 points down: darker just below the card than just above it, and gone
    // well below it.
    const int below = qGray(image.pixel(x, bottom + 3));
    const int above = qGray(image.pixel(x, top - 3));
    EXPECT_LT(below, 248) << below;
    EXPECT_LT(below, above - 4) << below << " " << above;
    EXPECT_EQ(qGray(image.pixel(x, bottom + 40)), 255);
    EXPECT_EQ(image.pixel(x, top + 4), qRgb(255, 255, 255));
}

TEST(ConnectQRCard, ALanguageChangeRedrawsAtOnce) {
    LanguageOverride en(AppLanguage::en);
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.startWithCodeFor(100);
    CoordinatorRig offline;
    ConnectQRCardView waiting(offline.make(), 160, 16);
    ASSERT_EQ(waiting.content(), ConnectQRCardView::Content::refreshing);
    PairCountdownLeafView row(c, 220);
    row.show();
    const QImage cardBefore = grab(waiting);
    const QImage rowBefore = grab(row);
    const QString before = waiting.text();
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::zhHans);
    EXPECT_NE(waiting.text(), before);
    EXPECT_NE(grab(waiting), cardBefore);
    EXPECT_NE(grab(row), rowBefore);
    EXPECT_NE(row.text().toStdString().find("1:40"), std::string::npos);
}

}  // namespace
}  // namespace tavlin
