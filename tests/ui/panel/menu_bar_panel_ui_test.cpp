// The menu-bar panel on the coordinator rig: the service row's colour, line and detail, the
// microphone tile and the camera row with their actions, the live-activity banner, the pairing
// section that folds when the service stops, the development badge, and the footer's shortcuts.
#include "TavlinMac/ui/panel/menu_bar_panel_view.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "kit/track_config.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

using Cam = WirelessCameraService::StatusSnapshot;

struct PanelRig {
    PanelRig() { rig.make(); }
    MenuBarPanelView& panel() {
        if (!view) {
            MenuBarPanelView::Callbacks callbacks;
            callbacks.onOpenMainWindow = [this](std::optional<MainTab> tab) { opened.push_back(tab); };
            callbacks.onQuit = [this] { ++quits; };
            callbacks.onOpenPermission = [this] { ++permissionRequests; };
            view = std::unique_ptr<MenuBarPanelView>(new MenuBarPanelView(*rig.coordinator, {}, std::move(callbacks)));
            view->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        return *view;
    }
    void mic(WirelessMicService::StatusSnapshot status) {
        rig.mic->status = status;
        rig.mic->onState(status);
        rig.actor->runPending();
    }
    void camera(WirelessCameraService::StatusSnapshot status) {
        rig.camera->status = status;
        rig.camera->onState(status);
        rig.actor->runPending();
    }

    CoordinatorRig rig;
    std::unique_ptr<MenuBarPanelView> view;
    std::vector<std::optional<MainTab>> opened;
    int quits = 0;
    int permissionRequests = 0;
};

TEST(MenuBarPanel, ServiceRowTable) {
    English en;
    using S = MenuBarPanelView::ServiceStatus;
    const auto usb = TLFormat::transportLabel(CVTransportKind::usb, LocalizationStore::shared());
    struct Case {
        const char* name;
        S status;
        QColor colour;
        std::string line;
        std::optional<std::string> detail;
    };
    const Case cases[] = {
        {"stopped", {false, "Phone", CVTransportKind::usb, 5}, TLColor::textTertiary(), text("panel.status.paused"),
         std::nullopt},
        {"empty name", {true, "", std::nullopt, std::nullopt}, TLColor::success(), text("panel.status.ready"),
         std::nullopt},
        {"named", {true, "Ada", std::nullopt, std::nullopt}, TLColor::success(),
         LocalizationStore::shared().format("panel.status.connected_format", {std::string("Ada")}), std::nullopt},
        {"waiting", {true, std::nullopt, std::nullopt, std::nullopt}, TLColor::accent(), text("panel.status.ready"),
         std::nullopt},
        {"latency 0", {true, std::nullopt, std::nullopt, 0}, TLColor::accent(), text("panel.status.ready"), "0 ms"},
        {"transport", {true, std::nullopt, CVTransportKind::usb, std::nullopt}, TLColor::success(),
         text("sidebar.status.connected"), usb},
        {"transport and latency", {true, std::nullopt, CVTransportKind::usb, 9}, TLColor::success(),
         text("sidebar.status.connected"), usb + " · 9 ms"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(MenuBarPanelView::statusColor(test.status), test.colour) << test.name;
        EXPECT_EQ(MenuBarPanelView::statusLine(test.status), test.line) << test.name;
        EXPECT_EQ(MenuBarPanelView::detailLine(test.status), test.detail) << test.name;
    }
}

TEST(MenuBarPanel, PermissionNoticeReplacesTheServiceRow) {
    PanelRig r;
    r.rig.permissions->trusted = false;
    r.rig.coordinator->refreshSystemStatus();
    auto& panel = r.panel();
    EXPECT_FALSE(panel.permissionNotice()->isHidden());
    EXPECT_TRUE(panel.serviceRow()->isHidden());
    // The sentence takes the panel's width with the button under it, and is drawn whole.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    auto* notice = static_cast<TLNotice*>(panel.permissionNotice());
    QLabel* message = notice->messageLabel();
    EXPECT_EQ(message->text().toStdString(), LocalizationStore::shared().localized("panel.status.permission"));
    const auto buttons = notice->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_GE(buttons[0]->geometry().top(), message->geometry().bottom());
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    buttons[0]->click();
    EXPECT_EQ(r.permissionRequests, 1);
    panel.hide();
    r.rig.permissions->trusted = true;
    r.rig.coordinator->refreshSystemStatus();
    EXPECT_TRUE(panel.permissionNotice()->isHidden());
    EXPECT_FALSE(panel.serviceRow()->isHidden());
    EXPECT_EQ(panel.width(), MenuBarPanelView::panelWidth);
}

TEST(MenuBarPanel, MicrophoneTileAndItsAction) {
    using Mic = WirelessMicService::StatusSnapshot;
    struct Case {
        const char* name;
        Mic status;
        std::string stateKey;
        QColor tint;
        bool highlighted;
        bool opensPrivacy;
    };
    Mic active;
    active.isDemandingAudio = true;
    active.driverLoaded = true;
    Mic activeOutdated = active;
    activeOutdated.driverNeedsUpdate = true;
    Mic outdated;
    outdated.driverLoaded = true;
    outdated.driverNeedsUpdate = true;
    Mic ready;
    ready.driverLoaded = true;
    const Case cases[] = {
        {"active", active, "panel.tile.mic_active", TLColor::liveActivity(), true, true},
        {"active, outdated", activeOutdated, "panel.tile.mic_active", TLColor::liveActivity(), true, false},
        {"outdated", outdated, "panel.tile.mic_update", TLColor::warning(), true, false},
        {"ready", ready, "panel.tile.mic_ready", TLColor::success(), true, true},
        {"missing", Mic{}, "panel.tile.mic_install", TLColor::accent(), false, false},
    };
    for (const auto& test : cases) {
        PanelRig r;
        r.mic(test.status);
        auto& panel = r.panel();
        EXPECT_EQ(panel.micTile(),
                  (MenuBarPanelView::TileState{test.stateKey, test.tint, test.highlighted}))
            << test.name;
        panel.pressMicTile();
        r.rig.actor->runPending();
        if (test.opensPrivacy) {
            EXPECT_EQ(r.opened, std::vector<std::optional<MainTab>>{MainTab::privacy}) << test.name;
            EXPECT_TRUE(r.rig.mic->pending.empty()) << test.name;
        } else {
            EXPECT_TRUE(r.opened.empty()) << test.name;
            ASSERT_EQ(r.rig.mic->pending.size(), 1u) << test.name;
            EXPECT_EQ(r.rig.mic->pending[0].first, "install") << test.name;
            // Busy while it installs: a second press does nothing.
            panel.pressMicTile();
            r.rig.actor->runPending();
            EXPECT_EQ(r.rig.mic->pending.size(), 1u) << test.name;
        }
    }
}

TEST(MenuBarPanel, CameraRowAndItsAction) {
    English en;
    struct Case {
        const char* name;
        Cam status;
        QColor tint;
        std::string subtitle;
        std::string buttonKey;
        bool primary;
        std::vector<std::string> calls;
        bool opensPrivacy;
        bool enables;
    };
    Cam streaming;
    streaming.extensionLoaded = true;
    streaming.isStreamingVideo = true;
    streaming.fps = 30;
    Cam still = streaming;
    still.fps = 0;
    Cam approval;
    approval.needsUserApproval = true;
    Cam disabled;
    disabled.extensionLoaded = true;
    disabled.isUserDisabled = true;
    Cam idle;
    idle.extensionLoaded = true;
    const Case cases[] = {
        {"streaming", streaming, TLColor::liveActivity(), text("panel.tile.cam_active") + " · 30 fps",
         "panel.cam.pause_session", false, {"pause"}, false, false},
        {"streaming at 0 fps", still, TLColor::liveActivity(), text("panel.tile.cam_active"),
         "panel.cam.pause_session", false, {"pause"}, false, false},
        {"approval", approval, TLColor::warning(), text("panel.tile.cam_approval"), "panel.action.authorize", true,
         {"settings with guide"}, false, false},
        {"disabled on the phone", disabled, TLColor::textTertiary(), text("panel.cam.disabled_on_phone"),
         "panel.cam.settings", false, {}, true, false},
        {"idle", idle, TLColor::success(), text("panel.cam.idle_ready"), "panel.cam.settings", false, {}, true, false},
        {"missing", Cam{}, TLColor::accent(), text("panel.cam.not_enabled"), "panel.tile.cam_install", false, {},
         false, true},
    };
    for (const auto& test : cases) {
        PanelRig r;
        r.camera(test.status);
        auto& panel = r.panel();
        EXPECT_EQ(panel.cameraState(),
                  (MenuBarPanelView::CameraState{test.tint, test.subtitle, test.buttonKey, test.primary}))
            << test.name;
        static_cast<QAbstractButton*>(panel.cameraButton())->click();
        r.rig.actor->runPending();
        EXPECT_EQ(r.rig.camera->calls, test.calls) << test.name;
        EXPECT_EQ(!r.opened.empty(), test.opensPrivacy) << test.name;
        EXPECT_EQ(r.rig.camera->pending.size(), test.enables ? 1u : 0u) << test.name;
        if (test.enables) {
            // Busy while it installs: the button greys out and does nothing.
            EXPECT_FALSE(panel.cameraButton()->isEnabled()) << test.name;
            panel.pressCameraButton();
            r.rig.actor->runPending();
            EXPECT_EQ(r.rig.camera->pending.size(), 1u) << test.name;
        }
    }
}

TEST(MenuBarPanel, PairingSectionFoldsWhenTheServiceStops) {
    PanelRig r;
    r.rig.startAndSucceed();
    auto& panel = r.panel();
    EXPECT_TRUE(panel.pairSectionShown());
    EXPECT_FALSE(panel.showInlineQR());
    panel.togglePairSection();
    EXPECT_TRUE(panel.showInlineQR());
    r.rig.coordinator->stop();
    EXPECT_FALSE(panel.pairSectionShown());
    EXPECT_FALSE(panel.showInlineQR());
    r.rig.startAndSucceed();
    EXPECT_TRUE(panel.pairSectionShown());
    EXPECT_FALSE(panel.showInlineQR());
}

TEST(MenuBarPanel, TwoQuickCopiesAndTheLiveBanner) {
    PanelRig r;
    r.rig.startAndSucceed();
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto log = std::make_shared<SensitiveActivityLog>(*r.rig.coordinator);
    ViewServices services{log, std::make_shared<PairingLinkCopier>(*r.rig.coordinator, pasteboard, [] {})};
    MenuBarPanelView::Callbacks callbacks;
    std::vector<std::optional<MainTab>> opened;
    callbacks.onOpenMainWindow = [&](std::optional<MainTab> tab) { opened.push_back(tab); };
    MenuBarPanelView panel(*r.rig.coordinator, services, std::move(callbacks));
    panel.setAttribute(Qt::WA_DeleteOnClose, false);
    panel.copyPairLink();
    r.rig.actor->advance(1);
    panel.copyPairLink();
    r.rig.actor->advance(0.81);
    EXPECT_FALSE(panel.copiedLink());
    EXPECT_EQ(pasteboard->writes().size(), 2u);

    EXPECT_FALSE(panel.liveBannerShown());
    r.rig.server->onSensitiveActivity(RemoteSensitiveActivityKind::screenshot);
    r.rig.actor->runPending();
    EXPECT_TRUE(panel.liveBannerShown());
    r.rig.actor->advance(7);
    EXPECT_FALSE(panel.liveBannerShown());
}

TEST(MenuBarPanel, DevBadgeOnlyOnTheDevelopmentTrack) {
    TLTrackConfig track;
    track.track = TLTrackConfig::Track::dev;
    EXPECT_TRUE(MenuBarPanelView::showsDevBadge(track));
    track.track = TLTrackConfig::Track::release;
    EXPECT_FALSE(MenuBarPanelView::showsDevBadge(track));
}

// The panel while the camera waits at the administrator's password window, in each language: every
// text drawn whole, the camera row saying what it waits for, and a picture of each in the build
// folder's review/ for a person to look at.
TEST(MenuBarPanel, TheWaitingCameraRowFitsInBothLanguages) {
    Cam waiting;
    waiting.needsUserApproval = true;
    std::vector<QImage> pictures;
    for (const auto& [language, code] :
         {std::pair{AppLanguage::en, "en"}, std::pair{AppLanguage::zhHans, "zh-Hans"}}) {
        LanguageOverride shown(language);
        PanelRig r;
        r.rig.startAndSucceed();
        r.camera(waiting);
        auto& panel = r.panel();
        panel.show();
        processEventsUntil([&] { return panel.testAttribute(Qt::WA_Mapped) && cutTexts(panel).empty(); },
                           std::chrono::seconds(5));
        EXPECT_EQ(cutTexts(panel), std::vector<std::string>{}) << code;
        auto* button = static_cast<QAbstractButton*>(panel.cameraButton());
        EXPECT_EQ(button->text().toStdString(), text("panel.action.authorize")) << code;
        const QImage picture = panel.grab().toImage();
        EXPECT_TRUE(hasInk(picture)) << code;
        pictures.push_back(picture);
        EXPECT_TRUE(writeReviewPicture(panel, std::string("panel-") + code + ".png")) << code;
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

TEST(MenuBarPanel, CtrlOOpensTheWindowAndCtrlQQuits) {
    PanelRig r;
    auto& panel = r.panel();
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return panel.isVisible(); }));
    QTest::keyClick(&panel, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(r.opened, std::vector<std::optional<MainTab>>{std::nullopt});
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(r.quits, 1);
}

// The panel's Install and Turn On: a failure is an alert on the panel with the table's text for the
// service's word; a camera failure that the open guide says comes up only there.
TEST(MenuBarPanel, AFailedInstallOrTurnOnIsAnAlertOnThePanel) {
    English en;
    InstalledAlertPresenter alerts;
    PanelRig r;
    auto& panel = r.panel();
    panel.pressMicTile();
    r.rig.actor->runPending();
    ASSERT_EQ(r.rig.mic->pending.size(), 1u);
    r.rig.mic->pending[0].second({false, "driver_bundle_missing", std::string("内置虚拟麦克风组件缺失")});
    r.rig.actor->runPending();
    ASSERT_NE(alerts->current(), nullptr);
    EXPECT_EQ(alerts->current()->parent, &panel);
    EXPECT_EQ(alerts->current()->alert.title, text("privacy.mic_error.install_title"));
    EXPECT_EQ(alerts->current()->alert.message, text("privacy.mic_error.install.driver_bundle_missing"));
    alerts->press(text("common.ok"));

    ServiceActionResult failed{false, "failed", std::string("modprobe: not found (v4l2loopback:127)"), "127"};
    failed.reason = "script_failed";
    for (const bool guideOpen : {true, false}) {
        r.rig.guideOpen = guideOpen;
        panel.pressCameraButton();
        r.rig.actor->runPending();
        ASSERT_FALSE(r.rig.camera->pending.empty());
        r.rig.camera->pending.back().second(failed);
        r.rig.actor->runPending();
        EXPECT_EQ(alerts->current() != nullptr, !guideOpen);
    }
    EXPECT_EQ(alerts->current()->parent, &panel);
    EXPECT_EQ(alerts->current()->alert.title, text("privacy.camera_error.on_title"));
    EXPECT_EQ(alerts->current()->alert.message,
              LocalizationStore::shared().format("privacy.camera_error.on.script_failed", {"127"}));
    alerts->press(text("common.ok"));

    // The panel goes once it loses focus: a failure that comes after that is an alert of its own.
    r.rig.guideOpen = false;
    panel.pressCameraButton();
    r.rig.actor->runPending();
    ASSERT_FALSE(r.rig.camera->pending.empty());
    r.view.reset();
    r.rig.camera->pending.back().second(failed);
    r.rig.actor->runPending();
    ASSERT_NE(alerts->current(), nullptr);
    EXPECT_EQ(alerts->current()->parent, nullptr);
    EXPECT_EQ(alerts->current()->alert.title, text("privacy.camera_error.on_title"));
    alerts->press(text("common.ok"));
}

}  // namespace
}  // namespace tavlin
