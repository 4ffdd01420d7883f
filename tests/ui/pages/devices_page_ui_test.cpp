// The Devices page on the coordinator rig: the empty state and its way to the Connect tab, the badges
// of online, offline and transport-less devices, the meta line in both languages, and removal: a
// confirmation removes once by id and refreshes, a cancel leaves the device, a refusal is reported.
#include "TavlinMac/ui/pages/devices_page.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScrollBar>
#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/language_override.h"

namespace tavlin {
namespace {

std::vector<std::string> names(const DevicesPageView& page) {
    std::vector<std::string> out;
    for (const auto& card : page.cards()) out.push_back(static_cast<ElidedLabel*>(card.name)->fullText().toStdString());
    return out;
}

MacPairedDevice device(std::string id, std::string name, bool online, std::optional<CVTransportKind> transport) {
    MacPairedDevice d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.boundAt = 1'699'000'000;
    d.lastSeen = 1'699'990'000;
    d.isOnline = online;
    d.lastTransport = transport;
    return d;
}

TEST(DevicesPage, TheEmptyStateLeadsToTheConnectTab) {
    CoordinatorRig rig;
    auto& c = rig.make();
    MainWindowView::Options options;
    options.tab = MainTab::devices;
    MainWindowView window(c, std::move(options));
    auto* page = window.devicesPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->emptyState(), nullptr);
    EXPECT_TRUE(page->cards().empty());
    static_cast<QAbstractButton*>(page->emptyStateButton())->click();
    EXPECT_EQ(window.selectedTab(), MainTab::connect);

    window.selectTab(MainTab::devices);
    page = window.devicesPage();
    rig.pairOnlineDevice("phone-1", "Phone");
    c.refreshDevices();
    EXPECT_EQ(page->emptyState(), nullptr);
    EXPECT_EQ(names(*page), std::vector<std::string>{"Phone"});
}

TEST(DevicesPage, TheScrollBarShowsOnlyWhenThereIsSomethingToScroll) {
    // An empty page and one short list fit the window; a long list does not.
    for (int count : {0, 1, 12}) {
        SCOPED_TRACE(count);
        CoordinatorRig rig;
        auto& c = rig.make();
        std::vector<MacPairedDevice> list;
        for (int i = 0; i < count; ++i)
            list.push_back(device("phone-" + std::to_string(i), "Phone " + std::to_string(i), true,
                                  CVTransportKind::lan));
        DevicesPageView page(c, list, [] {});
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(700, 520);
        page.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(page.verticalScrollBar()->isVisible(), count == 12);
    }
}

TEST(DevicesPage, BadgesFollowTheDevice) {
    LanguageOverride en(AppLanguage::en);
    CoordinatorRig rig;
    auto& c = rig.make();
    DevicesPageView page(c,
                         std::vector<MacPairedDevice>{device("a", "Online", true, CVTransportKind::usb),
                                                      device("b", "Offline", false, std::nullopt)},
                         [] {});
    ASSERT_EQ(page.cards().size(), 2u);
    const auto& online = page.cards()[0];
    const auto& offline = page.cards()[1];
    EXPECT_EQ(static_cast<TLPillBadge*>(online.statusBadge)->text().toStdString(), "Online");
    ASSERT_NE(online.transportBadge, nullptr);
    EXPECT_EQ(static_cast<TLPillBadge*>(online.transportBadge)->text().toStdString(),
              TLFormat::transportLabel(CVTransportKind::usb, LocalizationStore::shared()));
    EXPECT_EQ(static_cast<TLPillBadge*>(offline.statusBadge)->text().toStdString(), "Offline");
    EXPECT_EQ(offline.transportBadge, nullptr);
    EXPECT_EQ(online.menu->accessibleName().toStdString(), "Remove");

    // The offline tile is grey, the online one green.
    page.resize(700, 400);
    page.show();
    auto tileColour = [&](const DevicesPageView::Card& card) {
        QWidget* tile = card.card->findChildren<QWidget*>().front();
        QImage image(tile->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        tile->render(&image);
        return QColor(image.pixel(3, tile->height() / 2));
    };
    const QColor green = tileColour(online);
    const QColor grey = tileColour(offline);
    EXPECT_GT(green.green(), green.red() + 10);
    EXPECT_LT(std::abs(grey.green() - grey.red()), 10);
}

TEST(DevicesPage, MetaLineInBothLanguages) {
    const auto d = device("a", "Phone", true, std::nullopt);
    const double now = 1'700'000'000;
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride chosen(language);
        const auto& l10n = LocalizationStore::shared();
        const std::string paired = TLFormat::mediumDate(d.boundAt, l10n.locale());
        const std::string seen = TLFormat::relativeTime(d.lastSeen, now, l10n.locale());
        const std::string line = DevicesPageView::metaLine(d, now);
        EXPECT_EQ(line, l10n.format("devices.meta.paired", {paired}) + " · " +
                            l10n.format("devices.meta.last_seen", {seen}));
        EXPECT_NE(line.find(paired), std::string::npos);
        if (language == AppLanguage::en) {
            EXPECT_EQ(line.rfind("Paired ", 0), 0u) << line;
        }
    }
}

TEST(DevicesPage, RemovalAsksFirstAndAcceptsOnlyWhatTheStoreDid) {
    LanguageOverride en(AppLanguage::en);
    InstalledAlertPresenter alerts;
    CoordinatorRig rig;
    auto& c = rig.make();
    rig.pairOnlineDevice("phone-1", "First");
    rig.pairOnlineDevice("phone-2", "Second");
    c.refreshDevices();
    DevicesPageView page(c, std::nullopt, [] {});
    ASSERT_EQ(names(page), (std::vector<std::string>{"First", "Second"}));

    // Cancel: nothing happens.
    page.requestRemoval(c.state().devices()[0]);
    ASSERT_NE(alerts->current(), nullptr);
    EXPECT_EQ(alerts->current()->alert.title, "Remove First?");
    alerts->press("Cancel");
    EXPECT_FALSE(page.pendingRemoval());
    EXPECT_EQ(c.state().devices().size(), 2u);

    // Confirm: removed by id, and the page follows the refreshed list.
    page.requestRemoval(c.state().devices()[0]);
    alerts->press("Remove");
    EXPECT_EQ(names(page), std::vector<std::string>{"Second"});
    EXPECT_EQ(alerts->current(), nullptr);

    // A device the store does not hold: refused, reported, and the list refreshed all the same.
    page.requestRemoval(device("gone", "Ghost", false, std::nullopt));
    alerts->press("Remove");
    ASSERT_NE(alerts->current(), nullptr);
    EXPECT_EQ(alerts->current()->alert.title, "Could not remove Ghost");
    ASSERT_EQ(alerts->current()->alert.buttons.size(), 1u);
    EXPECT_EQ(alerts->current()->alert.buttons[0].text, LocalizationStore::shared().localized("common.ok"));
    alerts->press(LocalizationStore::shared().localized("common.ok"));
    EXPECT_EQ(names(page), std::vector<std::string>{"Second"});
}

}  // namespace
}  // namespace tavlin
