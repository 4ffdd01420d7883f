// The page view and the coordinator's Qt signals; the snapshot overrides and the sample devices.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <map>
#include <optional>
#include <sstream>

#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/pages/connect_page.h"
#include "TavlinMac/ui/pages/devices_page.h"
#include "TavlinMac/ui/pages/privacy_page.h"
#include "TavlinMac/ui/pages/settings_page.h"
#include "TavlinMac/ui/state/coordinator_signals.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_sidebar.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "TavlinMac/ui/window/page_snapshots.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/wait_until.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

TEST(MainWindowView, SignalsCarryEveryAssignmentAndThePagesFollow) {
    CoordinatorRig rig;
    auto& c = rig.make();
    CoordinatorSignals published(c);
    std::vector<bool> running;
    int objectChanges = 0;
    QObject::connect(&published, &CoordinatorSignals::isRunningChanged,
                     [&](bool value) { running.push_back(value); });
    QObject::connect(&published, &CoordinatorSignals::objectWillChange, [&] { ++objectChanges; });

    MainWindowView view(c, {});
    ASSERT_NE(view.connectPage(), nullptr);
    const auto paused = LocalizationStore::shared().localized("connect.pill.paused");
    EXPECT_EQ(view.connectPage()->section(), ConnectPageView::Section::paused);
    EXPECT_EQ(view.connectPage()->pillLabel()->text().toStdString(), paused);
    EXPECT_FALSE(view.connectPage()->pausedCard()->isHidden());
    view.selectTab(MainTab::settings);
    EXPECT_EQ(view.selectedTab(), MainTab::settings);
    EXPECT_EQ(view.connectPage(), nullptr);
    ASSERT_NE(view.settingsPage(), nullptr);

    rig.startAndSucceed();
    ASSERT_TRUE(c.state().pairURI());
    EXPECT_EQ(running, (std::vector<bool>{true}));
    EXPECT_GT(objectChanges, 0);
    view.selectTab(MainTab::connect);
    auto* connect = view.connectPage();
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->section(), ConnectPageView::Section::qr);
    EXPECT_FALSE(connect->qrSection()->isHidden());
    EXPECT_TRUE(connect->pausedCard()->isHidden());
    EXPECT_EQ(connect->pillLabel()->text().toStdString(), LocalizationStore::shared().localized("connect.pill.ready"));

    c.stop();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_EQ(connect->section(), ConnectPageView::Section::paused);
    EXPECT_EQ(connect->pillLabel()->text().toStdString(), paused);
}

// The accessibility row's pill on the Privacy page, as shown.
std::vector<std::string> accessibilityPill(const PrivacyPageView& page) {
    std::vector<std::string> out;
    for (auto* pill : page.trailing(PermissionRow::accessibility)->findChildren<TLPillBadge*>())
        out.push_back(pill->text().toStdString());
    return out;
}

TEST(MainWindowView, SnapshotOverridesWinAndTheTabStays) {
    LanguageOverride en(AppLanguage::en);
    CoordinatorRig rig;
    rig.permissions->trusted = false;
    auto& c = rig.make();
    rig.pairOnlineDevice("real", "Real Phone");
    rig.actor->runPending();
    ASSERT_FALSE(c.state().axTrusted());

    const auto names = [](const DevicesPageView* page) {
        std::vector<std::string> out;
        for (const auto& card : page->cards()) out.push_back(static_cast<ElidedLabel*>(card.name)->fullText().toStdString());
        return out;
    };
    const auto make = [&](MainTab tab, bool snapshot) {
        MainWindowView::Options options;
        options.tab = tab;
        if (snapshot) {
            options.tabIsConstant = true;
            options.snapshotTrustedOverride = true;
            options.snapshotDevicesOverride = snapshotDeviceList({}, 1000000);
        }
        return std::make_unique<MainWindowView>(c, std::move(options));
    };

    auto devices = make(MainTab::devices, true);
    EXPECT_EQ(names(devices->devicesPage()), (std::vector<std::string>{"iPhone 16 Pro", "iPad Pro (M4)"}));
    EXPECT_EQ(devices->tabButton(MainTab::devices)->deviceCount(), 2);
    devices->selectTab(MainTab::settings);
    EXPECT_EQ(devices->selectedTab(), MainTab::devices);
    EXPECT_NE(devices->devicesPage(), nullptr);
    auto privacy = make(MainTab::privacy, true);
    EXPECT_EQ(accessibilityPill(*privacy->privacyPage()), std::vector<std::string>{"Available"});
    EXPECT_FALSE(privacy->tabButton(MainTab::privacy)->showsAttentionDot());
    EXPECT_TRUE(make(MainTab::connect, true)->connectPage()->permissionBanner()->isHidden());

    EXPECT_EQ(names(make(MainTab::devices, false)->devicesPage()), std::vector<std::string>{"Real Phone"});
    auto live = make(MainTab::privacy, false);
    EXPECT_EQ(accessibilityPill(*live->privacyPage()), std::vector<std::string>{"Unavailable"});
    EXPECT_TRUE(live->tabButton(MainTab::privacy)->showsAttentionDot());
    EXPECT_FALSE(make(MainTab::connect, false)->connectPage()->permissionBanner()->isHidden());
}

TEST(MainWindowView, EverySwitchBuildsThePageAnew) {
    CoordinatorRig rig;
    auto& c = rig.make();
    MainWindowView view(c, {});
    QPointer<QWidget> first = view.currentPage();
    ASSERT_NE(first, nullptr);
    // The sidebar's buttons switch; the old page leaves the screen at once and is deleted from the loop.
    view.tabButton(MainTab::privacy)->click();
    EXPECT_EQ(view.selectedTab(), MainTab::privacy);
    EXPECT_TRUE(first->isHidden());
    EXPECT_NE(view.privacyPage(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    QPointer<QWidget> privacy = view.currentPage();
    view.tabButton(MainTab::connect)->click();
    view.tabButton(MainTab::privacy)->click();
    EXPECT_NE(view.currentPage(), privacy.data());
    // The same tab again keeps its page.
    QWidget* shown = view.currentPage();
    view.selectTab(MainTab::privacy);
    EXPECT_EQ(view.currentPage(), shown);
    for (MainTab tab : allMainTabs) EXPECT_EQ(view.tabButton(tab)->isSelected(), tab == MainTab::privacy);
}

// Where a visible widget of a page sits, in the page's coordinates, and what it is (its class and
// its text if it has one) for a failure message.
struct Spot {
    QRect rect;
    std::string name;
};
using Placement = std::map<const QWidget*, Spot>;

Placement placementOf(const QWidget* page) {
    Placement out;
    for (const auto* widget : page->findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisible()) continue;
        std::string name = widget->metaObject()->className();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) name += " \"" + label->text().toStdString() + '"';
        out[widget] = {QRect(widget->mapTo(page, QPoint(0, 0)), widget->size()), name};
    }
    return out;
}

std::string describe(const std::string& name, const std::optional<QRect>& earlier, const std::optional<QRect>& later) {
    const auto rect = [](const std::optional<QRect>& r) {
        if (!r) return std::string("not shown");
        std::ostringstream text;
        text << r->x() << ',' << r->y() << ' ' << r->width() << 'x' << r->height();
        return text.str();
    };
    return name + ": " + rect(earlier) + ", later " + rect(later);
}

// Records where a page's widgets sit when the page receives its first paint, and runs events until
// nothing is laid out any more.
class FirstFrame final : public QObject {
  public:
    FirstFrame() { qApp->installEventFilter(this); }
    ~FirstFrame() override { qApp->removeEventFilter(this); }

    void expect(const QWidget* page) {
        page_ = page;
        first_.reset();
    }
    // The page's placement at its first paint, once the loop has painted it.
    std::optional<Placement> await() {
        if (!waitUntil([&] {
                QCoreApplication::processEvents();
                return first_.has_value();
            }))
            return std::nullopt;
        return first_;
    }
    // Runs events until a pass of them moves, resizes and lays out nothing.
    bool settle() {
        return waitUntil([&] {
            layingOut_ = false;
            QCoreApplication::processEvents();
            return !layingOut_;
        });
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
            case QEvent::LayoutRequest:
            case QEvent::Resize:
            case QEvent::Move:
            case QEvent::Show:
                layingOut_ = true;
                break;
            case QEvent::Paint:
                if (page_ && !first_ && target->isWidgetType()) {
                    const auto* widget = static_cast<const QWidget*>(target);
                    if (widget == page_ || page_->isAncestorOf(widget)) first_ = placementOf(page_);
                }
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QPointer<const QWidget> page_;
    std::optional<Placement> first_;
    bool layingOut_ = false;
};

// The widgets that sit elsewhere in `later` than in `earlier`, or in only one of them.
std::vector<std::string> moved(const Placement& earlier, const Placement& later) {
    std::vector<std::string> out;
    for (const auto& [widget, spot] : later) {
        const auto was = earlier.find(widget);
        if (was == earlier.end()) out.push_back(describe(spot.name, std::nullopt, spot.rect));
        else if (was->second.rect != spot.rect) out.push_back(describe(spot.name, was->second.rect, spot.rect));
    }
    for (const auto& [widget, spot] : earlier)
        if (!later.count(widget)) out.push_back(describe(spot.name, spot.rect, std::nullopt));
    return out;
}

// A switch must not show the new page half laid out for a frame (rows on top of each other, empty
// cards): its first frame is already the settled one, whichever tab it is and whatever came before.
TEST(MainWindowView, ThePageAfterASwitchIsLaidOutInItsFirstFrame) {
    CoordinatorRig rig;
    auto& c = rig.make();
    MainWindowView view(c, {});
    view.resize(900, 600);
    FirstFrame frame;
    frame.expect(view.currentPage());
    view.show();
    const auto shown = frame.await();
    ASSERT_TRUE(shown) << "the first page was never painted";
    ASSERT_TRUE(frame.settle());
    EXPECT_EQ(moved(*shown, placementOf(view.currentPage())), std::vector<std::string>{});

    for (MainTab tab : {MainTab::privacy, MainTab::settings, MainTab::devices, MainTab::connect, MainTab::privacy}) {
        SCOPED_TRACE(std::string(rawValue(tab)));
        view.tabButton(tab)->click();
        const QWidget* page = view.currentPage();
        // The loop may paint as soon as it runs again: the switch itself leaves the page laid out.
        const auto onReturn = placementOf(page);
        frame.expect(page);
        const auto first = frame.await();
        ASSERT_TRUE(first) << "the page was never painted";
        ASSERT_TRUE(frame.settle());
        const auto settled = placementOf(page);
        EXPECT_EQ(moved(*first, settled), std::vector<std::string>{}) << "between the first frame and the settled one";
        EXPECT_EQ(moved(onReturn, settled), std::vector<std::string>{}) << "after the switch returned";
    }
}

TEST(MainWindowView, SizesOfTheWindowAndTheSidebar) {
    CoordinatorRig rig;
    auto& c = rig.make();
    MainWindowView view(c, {});
    EXPECT_EQ(view.minimumSize(), QSize(760, 520));
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return view.isVisible(); }));
    EXPECT_EQ(view.sidebar()->width(), 196);
    view.resize(1400, 900);
    QCoreApplication::processEvents();
    view.layout()->activate();
    EXPECT_EQ(view.sidebar()->width(), 196);
}

TEST(MainWindowView, TheDevicesBadgeAndThePrivacyDotFollowTheCoordinator) {
    CoordinatorRig rig;
    rig.permissions->trusted = false;
    auto& c = rig.make();
    MainWindowView view(c, {});
    auto* devices = view.tabButton(MainTab::devices);
    auto* privacy = view.tabButton(MainTab::privacy);
    EXPECT_FALSE(devices->showsCountCapsule());
    EXPECT_TRUE(privacy->showsAttentionDot());
    for (MainTab tab : {MainTab::connect, MainTab::devices, MainTab::settings})
        EXPECT_FALSE(view.tabButton(tab)->showsAttentionDot());

    rig.pairOnlineDevice("one", "One");
    rig.pairOnlineDevice("two", "Two");
    rig.actor->runPending();
    EXPECT_EQ(devices->deviceCount(), 2);
    EXPECT_TRUE(devices->showsCountCapsule());
    for (MainTab tab : {MainTab::connect, MainTab::privacy, MainTab::settings})
        EXPECT_FALSE(view.tabButton(tab)->showsCountCapsule());

    rig.permissions->trusted = true;
    c.refreshSystemStatus();
    rig.actor->runPending();
    ASSERT_TRUE(c.state().axTrusted());
    EXPECT_FALSE(privacy->showsAttentionDot());
}

TEST(MainWindowView, TheBeaconShowsWhileSomethingIsLiveAndLeadsToPrivacy) {
    CoordinatorRig rig;
    auto& c = rig.make();
    ViewServices services;
    services.activityLog = std::make_shared<SensitiveActivityLog>(c);
    MainWindowView view(c, {}, services);
    EXPECT_EQ(view.services().activityLog, services.activityLog);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return view.isVisible(); }));
    EXPECT_TRUE(view.activityBeacon()->isHidden());

    services.activityLog->activeKind.set(SensitiveEventKind::wirelessMic);
    EXPECT_FALSE(view.activityBeacon()->isHidden());
    EXPECT_NE(view.activityBeacon()->findChild<TLPrivacyBeacon*>(), nullptr);
    view.activityBeacon()->click();
    EXPECT_EQ(view.selectedTab(), MainTab::privacy);
    ASSERT_NE(view.privacyPage(), nullptr);

    services.activityLog->activeKind.set(std::nullopt);
    EXPECT_TRUE(view.activityBeacon()->isHidden());
}

TEST(SidebarStatus, TheFirstRuleThatHoldsWins) {
    struct Case {
        bool trusted, running, online;
        SidebarStatus status;
    };
    const Case cases[] = {
        {false, true, true, {"sidebar.status.attention", SidebarLight::warning}},
        {false, false, false, {"sidebar.status.attention", SidebarLight::warning}},
        {true, false, true, {"sidebar.status.paused", SidebarLight::tertiary}},
        {true, true, true, {"sidebar.status.connected", SidebarLight::success}},
        {true, true, false, {"sidebar.status.ready", SidebarLight::accent}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sidebarStatus(c.trusted, c.running, c.online), c.status)
            << c.trusted << c.running << c.online;
}

TEST(SidebarStatus, ThePillFollowsTheCoordinator) {
    LanguageOverride en(AppLanguage::en);
    CoordinatorRig rig;
    auto& c = rig.make();
    MainWindowView view(c, {});
    auto* pill = view.statusPill();
    EXPECT_EQ(pill->text().toStdString(), "Paused");
    EXPECT_EQ(pill->light(), SidebarLight::tertiary);
    rig.startAndSucceed();
    EXPECT_EQ(pill->text().toStdString(), "Ready");
    rig.pairOnlineDevice("one", "One");
    rig.actor->runPending();
    EXPECT_EQ(pill->text().toStdString(), "Connected");
    EXPECT_EQ(pill->light(), SidebarLight::success);
}

TEST(PageSnapshots, SampleDevicesOnlyWhenThereAreNone) {
    const double now = 2000000000;
    MacPairedDevice phone{"sample-iphone-16-pro", "iPhone 16 Pro", now - 518400, now - 8, true,
                          CVTransportKind::usb};
    MacPairedDevice tablet{"sample-ipad-pro", "iPad Pro (M4)", now - 1555200,
                           now - 14400,       false,           CVTransportKind::awdl};
    EXPECT_EQ(snapshotDeviceList({}, now), (std::vector<MacPairedDevice>{phone, tablet}));

    MacPairedDevice real;
    real.id = "real";
    real.name = "Real";
    EXPECT_EQ(snapshotDeviceList({real}, now), std::vector<MacPairedDevice>{real});
}

}  // namespace
}  // namespace tavlin
