// The Connect page on the coordinator rig: the status pill's table and the trust override, the one
// state section, the connected title and hint, the start error, the drawer across a disconnect, the
// metrics and their packet counts, and the copied look of two quick copies.
#include "TavlinMac/ui/pages/connect_page.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/ui/language_override.h"

namespace tavlin {
namespace {

std::unique_ptr<ConnectPageView> page(CoordinatorRig& rig, std::optional<bool> trustedOverride = std::nullopt,
                                      std::shared_ptr<PairingLinkCopier> copier = nullptr) {
    return std::make_unique<ConnectPageView>(*rig.coordinator, [] {}, trustedOverride, std::move(copier));
}

// A phone reached over `transport` with `latency`, its value past the slice's throttle.
void activity(CoordinatorRig& rig, CVTransportKind transport, std::optional<int> latency) {
    rig.server->onActivity({"phone-1", transport, latency, 0});
    rig.actor->runPending();
    rig.actor->advance(2);
}

TEST(ConnectPage, PillFollowsItsTable) {
    English en;
    const auto& l10n = LocalizationStore::shared();
    struct Case {
        const char* name;
        bool trusted;
        bool running;
        bool online;
        std::optional<CVTransportKind> transport;
        std::optional<int> latency;
        std::string text;
        QColor dot;
    };
    const Case cases[] = {
        {"no permission", false, true, true, CVTransportKind::lan, 3, text("connect.pill.permission"),
         TLColor::warning()},
        {"paused", true, false, true, std::nullopt, std::nullopt, text("connect.pill.paused"), TLColor::textTertiary()},
        {"ready", true, true, false, std::nullopt, std::nullopt, text("connect.pill.ready"), TLColor::accent()},
        {"usb", true, true, false, CVTransportKind::usb, 4, l10n.format("connect.pill.connected_usb", {int64_t(4)}),
         TLColor::success()},
        {"awdl", true, true, false, CVTransportKind::awdl, 12,
         l10n.format("connect.pill.connected_p2p", {int64_t(12)}), TLColor::success()},
        {"lan", true, true, false, CVTransportKind::lan, 30, l10n.format("connect.pill.connected_wifi", {int64_t(30)}),
         TLColor::success()},
        {"relay", true, true, false, CVTransportKind::relay, 250,
         l10n.format("connect.pill.connected_generic", {int64_t(250)}), TLColor::success()},
        {"transport, no latency", true, true, false, CVTransportKind::usb, std::nullopt,
         l10n.format("connect.pill.connected_nolatency", {TLFormat::transportLabel(CVTransportKind::usb, l10n)}),
         TLColor::success()},
        {"online device only", true, true, true, std::nullopt, std::nullopt, text("sidebar.status.connected"),
         TLColor::success()},
    };
    for (const auto& test : cases) {
        CoordinatorRig rig;
        rig.permissions->trusted = test.trusted;
        rig.make();
        if (test.online) rig.pairOnlineDevice("phone-1", "Phone");
        if (test.running) rig.startAndSucceed();
        rig.coordinator->refreshDevices();
        if (test.transport) activity(rig, *test.transport, test.latency);
        auto view = page(rig);
        EXPECT_EQ(view->pillState().text, test.text) << test.name;
        EXPECT_EQ(view->pillState().dot, test.dot) << test.name;
        EXPECT_EQ(view->pillLabel()->text().toStdString(), test.text) << test.name;
    }
}

TEST(ConnectPage, TheTrustOverrideWinsBothWays) {
    English en;
    for (bool granted : {false, true}) {
        CoordinatorRig rig;
        rig.permissions->trusted = granted;
        rig.make();
        rig.startAndSucceed();
        auto view = page(rig, !granted);
        EXPECT_EQ(view->permissionBanner()->isHidden(), !granted) << granted;
        EXPECT_EQ(view->pillState().text == text("connect.pill.permission"), granted) << granted;
    }
}

TEST(ConnectPage, ShowsExactlyOneSection) {
    CoordinatorRig rig;
    rig.permissions->trusted = false;
    auto& c = rig.make();
    auto view = page(rig);
    auto shown = [&] {
        std::vector<std::string> out;
        if (!view->pausedCard()->isHidden()) out.push_back("paused");
        if (!view->offlineNotice()->isHidden()) out.push_back("offline");
        if (!view->qrSection()->isHidden()) out.push_back("qr");
        if (!view->connectedCard()->parentWidget()->isHidden()) out.push_back("connected");
        return out;
    };
    // Not trusted and stopped: the banner above the paused card.
    EXPECT_FALSE(view->permissionBanner()->isHidden());
    EXPECT_EQ(shown(), std::vector<std::string>{"paused"});

    rig.startAndSucceed();
    EXPECT_EQ(shown(), std::vector<std::string>{"qr"});
    rig.interfaces.clear();
    c.refreshInterfaces();
    EXPECT_EQ(shown(), (std::vector<std::string>{"offline", "qr"}));

    rig.pairOnlineDevice("phone-1", "Phone");
    c.refreshDevices();
    EXPECT_EQ(shown(), std::vector<std::string>{"connected"});
    EXPECT_EQ(view->section(), ConnectPageView::Section::connected);
}

TEST(ConnectPage, ConnectedTitleAndHint) {
    English en;
    CoordinatorRig rig;
    rig.make();
    rig.startAndSucceed();
    // A phone reached without a listed name (the store names nameless phones itself).
    activity(rig, CVTransportKind::usb, std::nullopt);
    auto view = page(rig);
    EXPECT_EQ(view->section(), ConnectPageView::Section::connected);
    EXPECT_EQ(view->connectedTitle(), text("connect.connected.fallback_title"));

    CoordinatorRig quiet;
    quiet.make();
    quiet.pairOnlineDevice("phone-1", "Phone");
    quiet.startAndSucceed();
    quiet.coordinator->refreshDevices();
    auto plain = page(quiet);
    EXPECT_EQ(plain->connectedHint(), text("connect.hint.encrypted"));
    EXPECT_EQ(plain->metrics()->values()[0].toStdString(), "—");
    EXPECT_EQ(plain->metrics()->values()[1].toStdString(), "—");

    activity(rig, CVTransportKind::awdl, 12);
    const auto label = TLFormat::transportLabel(CVTransportKind::awdl, LocalizationStore::shared());
    EXPECT_EQ(view->connectedHint(), label + " · 12 ms");
    EXPECT_EQ(view->pillState().text, LocalizationStore::shared().format("connect.pill.connected_p2p", {int64_t(12)}));
    const auto values = view->metrics()->values();
    EXPECT_EQ(values[0].toStdString(), label);
    EXPECT_EQ(values[1].toStdString(), "12 ms");

    CoordinatorRig named;
    named.make();
    named.pairOnlineDevice("phone-2", "Ada's Phone");
    named.startAndSucceed();
    named.coordinator->refreshDevices();
    EXPECT_EQ(page(named)->connectedTitle(),
              LocalizationStore::shared().format("connect.connected.title_format", {std::string("Ada's Phone")}));
}

TEST(ConnectPage, TheStartErrorShowsOnThePausedCardInTheLanguageShown) {
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        CoordinatorRig rig;
        auto& c = rig.make();
        auto view = page(rig);
        EXPECT_EQ(view->errorNotice(), nullptr);
        c.start();
        rig.server->fail(0, {network_server_error::addressInUse{"Address already in use"}});
        rig.actor->runPending();
        ASSERT_TRUE(c.state().lastError());
        EXPECT_EQ(view->section(), ConnectPageView::Section::paused);
        auto* notice = dynamic_cast<TLNotice*>(view->errorNotice());
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->messageLabel()->text().toStdString(),
                  LocalizationStore::shared().format("connect.paused.error.address_in_use",
                                                     {"Address already in use"}));
        // The next start clears it.
        c.start();
        EXPECT_EQ(view->errorNotice(), nullptr);
    }
}

TEST(ConnectPage, TheDrawerSurvivesADisconnect) {
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.pairOnlineDevice("phone-1", "Phone");
    rig.startAndSucceed();
    c.refreshDevices();
    auto view = page(rig);
    EXPECT_TRUE(view->pairDrawer()->isHidden());
    view->togglePairDrawer();
    EXPECT_FALSE(view->pairDrawer()->isHidden());
    c.stop();
    EXPECT_EQ(view->section(), ConnectPageView::Section::paused);
    EXPECT_TRUE(view->showsInlinePairDrawer());
    rig.startAndSucceed();
    c.refreshDevices();
    EXPECT_EQ(view->section(), ConnectPageView::Section::connected);
    EXPECT_FALSE(view->pairDrawer()->isHidden());
}

TEST(ConnectPage, PacketCounts) {
    const std::pair<uint64_t, const char*> cases[] = {{0, "0"},           {9999, "9999"},       {10'000, "10.0K"},
                                                      {12'345, "12.3K"},  {999'999, "1000.0K"}, {1'000'000, "1.0M"},
                                                      {2'500'000, "2.5M"}};
    for (const auto& [count, shown] : cases) EXPECT_EQ(ConnectMetricsLeafView::formatPacketCount(count), shown);

    CoordinatorRig rig;
    rig.make();
    rig.startAndSucceed();
    ConnectMetricsLeafView metrics(*rig.coordinator, std::nullopt);
    rig.server->packets = 1'000'000;
    rig.actor->advance(30);  // the coordinator reads the count on its housekeeping tick
    EXPECT_EQ(metrics.values()[2].toStdString(), "1.0M");
}

TEST(ConnectPage, TwoCopiesASecondApartEndTheCopiedLookAfterTheFirst) {
    English en;
    CoordinatorRig rig;
    rig.make();
    rig.startAndSucceed();
    auto pasteboard = std::make_shared<FakePasteboard>();
    int beeps = 0;
    auto copier = std::make_shared<PairingLinkCopier>(*rig.coordinator, pasteboard, [&] { ++beeps; });
    auto view = page(rig, std::nullopt, copier);
    view->copyPairLink();
    EXPECT_TRUE(view->copiedLink());
    EXPECT_EQ(view->copyButtons()[0]->text().toStdString(), text("connect.button.copied"));
    rig.actor->advance(1);
    view->copyPairLink();
    rig.actor->advance(0.79);
    EXPECT_TRUE(view->copiedLink());
    rig.actor->advance(0.02);
    EXPECT_FALSE(view->copiedLink());
    EXPECT_EQ(view->copyButtons()[0]->text().toStdString(), text("connect.button.copy"));
    EXPECT_EQ(pasteboard->writes().size(), 2u);

    // Without a link: a beep, the normal look.
    rig.coordinator->stop();
    view->copyPairLink();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(view->copiedLink());
}

// Pixels of the button that stand out from its fill, in the columns [from, to).
int inkIn(const QImage& image, const QColor& fill, int from, int to, int top = 0, int bottom = -1) {
    if (bottom < 0) bottom = image.height();
    int ink = 0;
    for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x)
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                    std::abs(c.blue() - fill.blue()) >
                120)
                ++ink;
        }
    return ink;
}

TEST(ConnectPage, CopyAndRefreshButtonsDrawTheirSymbolsBesideTheText) {
    English en;
    CoordinatorRig rig;
    rig.make();
    rig.startAndSucceed();
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto copier = std::make_shared<PairingLinkCopier>(*rig.coordinator, pasteboard, [] {});
    auto view = page(rig, std::nullopt, copier);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(900, 720);
    view->show();
    ASSERT_EQ(view->section(), ConnectPageView::Section::qr);
    auto check = [](TLStyledButton* button, const std::string& symbol) {
        SCOPED_TRACE(button->text().toStdString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(button->symbol(), symbol);
        QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect mark = button->symbolRect();
        ASSERT_FALSE(mark.isEmpty());
        const QColor fill = image.pixelColor(4, image.height() / 2);
        // The symbol's pixels inside its square, nothing between the left edge and it, and the text
        // after it.
        EXPECT_GT(inkIn(image, fill, mark.left(), mark.right() + 1, mark.top(), mark.bottom() + 1), 10);
        EXPECT_EQ(inkIn(image, fill, 2, mark.left() - 1), 0);
        EXPECT_GT(inkIn(image, fill, mark.right() + 4, image.width() - 2), 20);
    };
    check(view->copyButtons()[0], "doc.on.doc");
    check(view->refreshButtons()[0], "arrow.triangle.2.circlepath");
    view->copyPairLink();
    check(view->copyButtons()[0], "checkmark");
}

}  // namespace
}  // namespace tavlin
