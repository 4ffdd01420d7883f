// The first-run flow on the coordinator rig's manual clock: the first step, the advance 0.55 s after
// the grant (once), the pair step's move on a new device against its baseline, preview mode, the
// skip and start buttons and the completion flag, the refresh every second on every step, the pair
// step's badges and copy button, the done step's tiles and their actions, and ink in every label.
#include "TavlinMac/ui/onboarding/onboarding_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>

#include "TavlinMac/ui/components/alert_presenter.h"
#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/onboarding/onboarding_illustrations.h"
#include "TavlinMac/ui/onboarding/onboarding_model.h"
#include "TavlinMac/ui/state/pairing_link_copier.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

using Step = OnboardingView::Step;

// Options with the fields a test sets.
OnboardingView::Options optionsFor(std::optional<Step> step, std::optional<Step> preview = std::nullopt,
                                   std::optional<bool> granted = std::nullopt,
                                   std::optional<int> baseline = std::nullopt) {
    OnboardingView::Options options;
    options.step = step;
    options.previewStepOverride = preview;
    options.previewGrantedOverride = granted;
    options.baselineDeviceCount = baseline;
    return options;
}

struct FlowRig {
    explicit FlowRig(bool trusted = false) {
        LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
        MotionPreference::setProvider([] { return true; });
        rig.permissions->trusted = trusted;
        // The program file as started is still the one that runs, as it is on a first day.
        rig.preLogin->status.isInstalledInApplications = true;
        rig.make();
        rig.coordinator->refreshSystemStatus();
    }
    ~FlowRig() {
        view.reset();
        MotionPreference::setProvider({});
    }
    OnboardingView& open(OnboardingView::Options options = {}) {
        options.onContinue = [this] { ++continued; };
        options.beep = [this] { ++beeps; };
        if (!options.pairingLinkCopier && withCopier)
            options.pairingLinkCopier =
                std::make_shared<PairingLinkCopier>(*rig.coordinator, pasteboard, [this] { ++beeps; });
        view = std::make_unique<OnboardingView>(*rig.coordinator, std::move(options));
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(840, 560);
        view->show();
        return *view;
    }
    void grant(bool trusted) {
        rig.permissions->trusted = trusted;
        rig.coordinator->refreshSystemStatus();
    }
    bool completed() const {
        auto value = rig.defaults->inner.object(OnboardingView::completedKey);
        return value && std::get_if<bool>(&*value) && *std::get_if<bool>(&*value);
    }

    CoordinatorRig rig;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    bool withCopier = true;
    int continued = 0;
    int beeps = 0;
    std::unique_ptr<OnboardingView> view;
};

TEST(OnboardingFlow, TheFirstStepFollowsTheTrust) {
    for (bool trusted : {false, true}) {
        FlowRig r(trusted);
        OnboardingView& view = r.open();
        EXPECT_EQ(view.step(), trusted ? Step::pair : Step::permission);
        EXPECT_EQ(view.progressWidths(), trusted ? std::vector<int>({6, 18, 6}) : std::vector<int>({18, 6, 6}));
    }
    EXPECT_EQ(OnboardingView::stepFromRaw(2), Step::done);
    EXPECT_EQ(OnboardingView::stepFromRaw(3), std::nullopt);
    EXPECT_EQ(OnboardingView::stepFromRaw(-1), std::nullopt);
}

TEST(OnboardingFlow, AGrantMovesOnAfterADelayAndOnlyOnce) {
    FlowRig r;
    OnboardingView& view = r.open();
    EXPECT_EQ(view.permissionText().toStdString(), "Welcome to Tavlin");
    r.grant(true);
    EXPECT_EQ(view.permissionText().toStdString(), "This session can be controlled");
    EXPECT_EQ(view.statusText().toStdString(), "Available");
    // Toggled off and on before the delay ends: still one advance.
    r.grant(false);
    r.grant(true);
    r.rig.actor->advance(0.5);
    EXPECT_EQ(view.step(), Step::permission);
    r.rig.actor->advance(0.06);
    EXPECT_EQ(view.step(), Step::pair);
    EXPECT_EQ(view.progressWidths(), (std::vector<int>{6, 18, 6}));
    r.rig.actor->advance(3);
    EXPECT_EQ(view.step(), Step::pair);
}

TEST(OnboardingFlow, AGrantNoticedByTheEverySecondRefreshMovesOnToo) {
    FlowRig r;
    OnboardingView& view = r.open();
    r.rig.permissions->trusted = true;  // nobody refreshes: the view's own tick reads it
    r.rig.actor->advance(1.0);
    EXPECT_TRUE(view.model().axTrusted());
    r.rig.actor->advance(0.6);
    EXPECT_EQ(view.step(), Step::pair);
}

TEST(OnboardingFlow, WithAPairedPhoneTheGrantGoesStraightToDone) {
    FlowRig r;
    OnboardingView& view = r.open();
    r.rig.pairOnlineDevice("p1", "Pixel");
    r.rig.coordinator->refreshDevices();
    r.grant(true);
    r.rig.actor->advance(0.6);
    EXPECT_EQ(view.step(), Step::done);
    EXPECT_EQ(view.doneTitle().toStdString(), "Connected to Pixel");
    EXPECT_TRUE(view.doneBadgeEntered());
}

TEST(OnboardingFlow, OnThePairStepOnlyADeviceAboveTheBaselineMovesOn) {
    FlowRig s;
    OnboardingView& flow = s.open(optionsFor(Step::pair, std::nullopt, std::nullopt, 1));
    s.rig.pairOnlineDevice("p1", "Pixel");
    s.rig.coordinator->refreshDevices();
    EXPECT_EQ(flow.step(), Step::pair) << "one device is not above the baseline of one";
    s.rig.factory.store->removeDevice("p1");
    s.rig.coordinator->refreshDevices();
    EXPECT_EQ(flow.step(), Step::pair);
    s.rig.pairOnlineDevice("p2", "Tab");
    s.rig.pairOnlineDevice("p3", "Pad");
    s.rig.coordinator->refreshDevices();
    EXPECT_EQ(flow.step(), Step::done);
}

TEST(OnboardingFlow, TheAdvanceTakesTheBaselineWhenItHappens) {
    FlowRig r;
    OnboardingView& view = r.open(optionsFor(std::nullopt, std::nullopt, std::nullopt, 0));
    r.grant(true);
    r.rig.actor->advance(0.6);
    ASSERT_EQ(view.step(), Step::pair);
    EXPECT_EQ(view.baselineDeviceCount(), 0);
    r.rig.pairOnlineDevice("p1", "Pixel");
    r.rig.coordinator->refreshDevices();
    EXPECT_EQ(view.step(), Step::done);
}

TEST(OnboardingFlow, PreviewModeNeverMovesByItself) {
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::permission, std::nullopt, false));
    EXPECT_TRUE(view.isPreviewMode());
    EXPECT_EQ(view.permissionText().toStdString(), "Welcome to Tavlin");
    r.grant(false);
    r.grant(true);
    r.rig.actor->advance(5);
    EXPECT_EQ(view.step(), Step::permission);
    EXPECT_EQ(view.statusText().toStdString(), "This session cannot be controlled");

    FlowRig s;
    OnboardingView& done = s.open(optionsFor(Step::permission, Step::done));
    EXPECT_EQ(done.step(), Step::done);
}

TEST(OnboardingFlow, SkipAndStartStoreTheFlagThenContinue) {
    FlowRig r;
    OnboardingView& view = r.open();
    view.pressPermissionSkip();
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(r.continued, 1);
    EXPECT_EQ(view.step(), Step::permission);

    FlowRig s(true);
    OnboardingView& flow = s.open(optionsFor(Step::done));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&flow, &enter);
    EXPECT_TRUE(s.completed());
    EXPECT_EQ(s.continued, 1);
    flow.pressStart();
    EXPECT_EQ(s.continued, 2);
}

TEST(OnboardingFlow, TheSystemStatusIsReadEverySecondOnPairAndDone) {
    for (Step step : {Step::pair, Step::done}) {
        FlowRig r(true);
        OnboardingView& view = r.open(optionsFor(step));
        r.rig.permissions->screenRecording = true;
        r.rig.actor->advance(1.0);
        EXPECT_TRUE(view.model().screenRecordingGranted()) << int(step);
        // A microphone install that finishes while the step shows reaches its tile within a second.
        r.rig.mic->status.driverLoaded = true;
        r.rig.actor->advance(1.0);
        auto* badge = dynamic_cast<TLPillBadge*>(view.tileControl(3));
        ASSERT_NE(badge, nullptr) << int(step);
        EXPECT_EQ(badge->text().toStdString(), "Installed");
        // Hidden, it stops asking.
        view.hide();
        r.rig.permissions->screenRecording = false;
        r.rig.actor->advance(2.0);
        EXPECT_TRUE(view.model().screenRecordingGranted());
    }
}

TEST(OnboardingPairStep, BadgesFollowTheNetworkFlags) {
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::pair));
    ASSERT_EQ(view.step(), Step::pair);
    EXPECT_TRUE(view.wifiReadyShown());
    EXPECT_FALSE(view.usbReadyShown());
    r.rig.interfaces.push_back({"172.20.10.2", "enx0a1b2c3d4e5f", "172.20.10.2", false, true});
    r.rig.coordinator->refreshInterfaces();
    EXPECT_TRUE(view.usbReadyShown());
    EXPECT_EQ(view.usbBadge()->text().toStdString(), "A phone is connected by cable.");
    r.rig.interfaces.clear();
    r.rig.coordinator->refreshInterfaces();
    EXPECT_FALSE(view.wifiReadyShown());
    EXPECT_FALSE(view.usbReadyShown());
    ASSERT_NE(view.pairCardArea(), nullptr);
    EXPECT_TRUE(view.pairCardArea()->isVisibleTo(&view));
}

TEST(OnboardingPairStep, CopyBeepsWithoutALinkAndShowsCopiedAfterACopy) {
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::pair));
    view.pressCopy();
    EXPECT_EQ(r.beeps, 1);
    EXPECT_TRUE(r.pasteboard->writes().empty());
    EXPECT_FALSE(view.copiedLink());

    r.rig.startAndSucceed();
    ASSERT_TRUE(r.rig.coordinator->state().pairURI());
    view.pressCopy();
    EXPECT_EQ(r.pasteboard->data(pasteboard_type::text, 1 << 16), r.rig.coordinator->state().pairURI());
    EXPECT_TRUE(view.copiedLink());
    EXPECT_EQ(view.copyButtonText().toStdString(), "Copied");
    r.rig.actor->advance(1.0);
    view.pressCopy();  // a second copy later does not hold the look past the first one's end
    r.rig.actor->advance(0.85);
    EXPECT_FALSE(view.copiedLink());
    EXPECT_EQ(view.copyButtonText().toStdString(), "Copy Link");

    view.pressPairSkip();
    EXPECT_EQ(view.step(), Step::done);
    EXPECT_FALSE(r.completed()) << "skipping the pair step does not end the onboarding";
}

TEST(OnboardingDoneStep, EachTileShowsTheControlItsFactsCallFor) {
    struct Expect {
        const char* kind;  // "badge", "primary", "secondary", "switch"
        const char* text;
        bool enabled;
    };
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::done));
    auto check = [&view](int tile, Expect expect) {
        QWidget* control = view.tileControl(tile);
        ASSERT_NE(control, nullptr) << tile;
        std::string kind = dynamic_cast<TLPillBadge*>(control)        ? "badge"
                           : dynamic_cast<TLPrimaryButton*>(control)   ? "primary"
                           : dynamic_cast<TLSecondaryButton*>(control) ? "secondary"
                           : dynamic_cast<TLSwitch*>(control)          ? "switch"
                                                                       : "?";
        EXPECT_EQ(kind, expect.kind) << "tile " << tile;
        if (auto* badge = dynamic_cast<TLPillBadge*>(control)) {
            EXPECT_EQ(badge->text().toStdString(), expect.text) << tile;
        }
        if (auto* button = dynamic_cast<QAbstractButton*>(control); button && kind != "switch") {
            EXPECT_EQ(button->text().toStdString(), expect.text) << tile;
        }
        EXPECT_EQ(control->isEnabled(), expect.enabled) << "tile " << tile;
    };
    check(1, {"switch", "", true});
    check(2, {"badge", "Unavailable", true});
    check(3, {"secondary", "Install", true});
    check(4, {"secondary", "Turn On", true});
    check(5, {"secondary", "Turn On", true});
    check(6, {"switch", "", true});

    // Busy: only the enable and install buttons are held.
    r.rig.coordinator->installWirelessMicDriver();
    r.rig.coordinator->enableWirelessCamera();
    r.rig.coordinator->enablePreLoginUnlock();
    check(3, {"secondary", "Install", false});
    check(4, {"secondary", "Turn On", false});
    check(5, {"secondary", "Turn On", false});
    // Waiting at the password window while busy: the tile says so, and its button, which shows the
    // guide's steps, stays usable.
    auto tileSays = [&view](const char* text) {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(text) && label->isVisibleTo(&view)) return true;
        return false;
    };
    EXPECT_FALSE(tileSays("Waiting for authorization"));
    r.rig.camera->status.needsUserApproval = true;
    r.rig.coordinator->refreshSystemStatus();
    check(4, {"primary", "Show Steps…", true});
    EXPECT_TRUE(tileSays("Waiting for authorization"));
    EXPECT_FALSE(tileSays("Use the phone as this computer's camera."));
    QWidget& cameraTile = *view.tileControl(4)->parentWidget();
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        processEventsUntil([&] { return cutTexts(cameraTile).empty(); }, std::chrono::seconds(5));
        EXPECT_EQ(cutTexts(cameraTile), std::vector<std::string>{});
    }
    // Installed beats approval.
    r.rig.camera->status.extensionLoaded = true;
    r.rig.permissions->screenRecording = true;
    r.rig.preLogin->status.preLoginPlistInstalled = true;
    r.rig.preLogin->status.sharedMirrorReady = true;
    r.rig.coordinator->refreshSystemStatus();
    check(2, {"badge", "Available", true});
    check(4, {"badge", "Installed", true});
    EXPECT_FALSE(tileSays("Waiting for authorization"));
    check(5, {"badge", "Installed", true});

    // The work ends; what it holds goes with it.
    r.rig.actor->runPending();
    for (auto* pending : {&r.rig.mic->pending, &r.rig.camera->pending, &r.rig.preLogin->pending}) {
        auto answers = std::exchange(*pending, {});
        for (auto& [word, done] : answers) done({false, "cancelled", std::nullopt});
    }
    r.rig.actor->runPending();
    check(3, {"secondary", "Install", true});
}

// Beside another display manager the pre-login tile says so, naming what it found, and offers no Turn On.
TEST(OnboardingDoneStep, ThePreLoginTileOffersNothingToTurnOnBesideAnotherDisplayManager) {
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        for (const std::string found : {"gdm3.service", ""}) {
            SCOPED_TRACE(found + (language == AppLanguage::en ? " (English)" : " (Chinese)"));
            FlowRig r(true);
            LocalizationStore::shared().applyTemporaryOverride(language);
            r.rig.preLogin->status.unsupportedDisplayManager = true;
            r.rig.preLogin->status.displayManager = found;
            r.rig.coordinator->refreshSystemStatus();
            OnboardingView& view = r.open(optionsFor(Step::done));
            EXPECT_EQ(view.tileControl(5), nullptr);
            const std::string expected =
                found.empty()
                    ? LocalizationStore::shared().localized("onboarding.done.prelogin_no_display_manager")
                    : LocalizationStore::shared().format("onboarding.done.prelogin_unsupported", {found});
            EXPECT_NE(expected.find("LightDM"), std::string::npos);
            if (!found.empty()) {
                EXPECT_NE(expected.find(found), std::string::npos);
            }
            bool shown = false;
            for (auto* label : view.findChildren<QLabel*>())
                shown = shown || label->text().toStdString() == expected;
            EXPECT_TRUE(shown) << expected;

            // LightDM after all (the status is read again): the tile offers Turn On.
            r.rig.preLogin->status.unsupportedDisplayManager = false;
            r.rig.preLogin->status.displayManager = "lightdm.service";
            r.rig.coordinator->refreshSystemStatus();
            auto* turnOn = dynamic_cast<TLSecondaryButton*>(view.tileControl(5));
            ASSERT_NE(turnOn, nullptr);
            EXPECT_EQ(turnOn->text().toStdString(),
                      LocalizationStore::shared().localized("onboarding.done.enable"));
        }
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

TEST(OnboardingDoneStep, AReplacedProgramFileOffersRestartOnTheLoginTileAsThePrivacyPageDoes) {
    auto presenter = std::make_shared<AnsweringAlertPresenter>();
    auto previous = AlertPresenter::setShared(presenter);
    {
        FlowRig r(true);
        r.rig.preLogin->status.isInstalledInApplications = false;
        r.rig.coordinator->refreshSystemStatus();
        OnboardingView& view = r.open(optionsFor(Step::done));
        auto* restart = dynamic_cast<TLPrimaryButton*>(view.tileControl(5));
        ASSERT_NE(restart, nullptr);
        EXPECT_EQ(restart->text().toStdString(), "Restart Tavlin");
        restart->click();
        EXPECT_TRUE(r.completed());
        EXPECT_TRUE(r.rig.preLogin->pending.empty());
        ASSERT_EQ(r.rig.relauncher->pending.size(), 1u);

        // The restart fails: this step says so, in its language, with the reason; the paused card
        // shows nothing of it.
        r.rig.relauncher->pending[0](RelaunchFailure::make(RelaunchFailure::endedEarlyWord,
                                                           "the new instance ended before it started"));
        r.rig.actor->runPending();
        ASSERT_NE(presenter->current(), nullptr);
        EXPECT_EQ(presenter->current()->alert.title, "Could not restart Tavlin");
        EXPECT_EQ(presenter->current()->alert.message,
                  LocalizationStore::shared().localized("settings.relaunch_error.ended_early"));
        EXPECT_FALSE(r.rig.coordinator->state().lastError());
        presenter->press("OK");
        EXPECT_EQ(presenter->current(), nullptr);

        // Once the program file is the one that runs again, the tile turns the agent on.
        r.rig.preLogin->status.isInstalledInApplications = true;
        r.rig.coordinator->refreshSystemStatus();
        auto* enable = dynamic_cast<TLSecondaryButton*>(view.tileControl(5));
        ASSERT_NE(enable, nullptr);
        EXPECT_EQ(enable->text().toStdString(), "Turn On");
    }
    AlertPresenter::setShared(previous);
}

// Without screen capture the tile offers no restart, which would start Tavlin in the same session:
// its badge says what it takes and its line claims nothing that does not work.
TEST(OnboardingDoneStep, ScreenCaptureMissingOffersNoRestart) {
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::done));
    auto* badge = dynamic_cast<TLPillBadge*>(view.tileControl(2));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text().toStdString(), "Unavailable");
    EXPECT_EQ(badge->toolTip().toStdString(),
              LocalizationStore::shared().localized("privacy.perm.screen.session_needed"));
    std::vector<std::string> lines;
    for (QLabel* label : view.tileControl(2)->parentWidget()->findChildren<QLabel*>())
        lines.push_back(label->text().toStdString());
    EXPECT_EQ(lines, (std::vector<std::string>{"Screen capture and sound",
                                               "Sound works; screenshots need an X11 session."}));
    EXPECT_TRUE(view.tileControl(2)->parentWidget()->findChildren<QAbstractButton*>().empty());
    EXPECT_TRUE(r.rig.relauncher->pending.empty());

    r.rig.permissions->screenRecording = true;
    r.rig.coordinator->refreshSystemStatus();
    lines.clear();
    for (QLabel* label : view.tileControl(2)->parentWidget()->findChildren<QLabel*>())
        lines.push_back(label->text().toStdString());
    EXPECT_EQ(lines, (std::vector<std::string>{"Screen capture and sound",
                                               "Screen capture and sound already work."}));
}

TEST(OnboardingDoneStep, AFailedLoginItemChangeShowsTheAlertAndTheRealState) {
    auto presenter = std::make_shared<AnsweringAlertPresenter>();
    auto previous = AlertPresenter::setShared(presenter);
    {
        FlowRig r(true);
        r.rig.login->statusAfterEnabling = 0;
        r.rig.login->failure = ServiceActionResult{false, "autostart_write_failed", std::string("服务的文字"),
                                                   std::string("Permission denied")};
        OnboardingView& view = r.open(optionsFor(Step::done));
        auto* toggle = dynamic_cast<TLSwitch*>(view.tileControl(1));
        ASSERT_NE(toggle, nullptr);
        toggle->click();
        EXPECT_EQ(r.rig.login->requests, std::vector<bool>{true});
        const std::string shown = LocalizationStore::shared().format(
            "settings.login_error.autostart_write_failed", {"Permission denied"});
        EXPECT_EQ(view.loginErrorMessage(), shown);
        ASSERT_NE(presenter->current(), nullptr);
        EXPECT_EQ(presenter->current()->alert.title, "Could not change autostart");
        EXPECT_EQ(presenter->current()->alert.message, shown);
        EXPECT_FALSE(dynamic_cast<TLSwitch*>(view.tileControl(1))->isOn());
        presenter->press("OK");
        EXPECT_FALSE(view.loginErrorMessage());

        r.rig.login->failure.reset();
        r.rig.login->statusAfterEnabling = 1;
        dynamic_cast<TLSwitch*>(view.tileControl(1))->click();
        EXPECT_TRUE(dynamic_cast<TLSwitch*>(view.tileControl(1))->isOn());
        EXPECT_FALSE(view.loginErrorMessage());
    }
    AlertPresenter::setShared(previous);
}

TEST(OnboardingDoneStep, TheFoldersSwitchShowsAndWritesRemoteFileBrowsing) {
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::done));
    auto folders = [&view] { return dynamic_cast<TLSwitch*>(view.tileControl(6)); };
    ASSERT_NE(folders(), nullptr);
    EXPECT_TRUE(folders()->isOn());
    folders()->click();
    EXPECT_FALSE(r.rig.coordinator->state().allowRemoteFileBrowsing());
    EXPECT_FALSE(folders()->isOn());
    r.rig.coordinator->setAllowRemoteFileBrowsing(true);  // from elsewhere, say the Privacy page
    EXPECT_TRUE(folders()->isOn());
}

TEST(OnboardingSteps, EveryVisibleLabelOfEveryStepHasInk) {
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        for (Step step : {Step::permission, Step::pair, Step::done}) {
            FlowRig r;
            LocalizationStore::shared().applyTemporaryOverride(language);
            r.rig.pairOnlineDevice("p1", "Pixel");
            r.rig.coordinator->refreshDevices();
            r.rig.startAndSucceed();
            OnboardingView& view = r.open(optionsFor(std::nullopt, step));
            QApplication::processEvents();
            int labels = 0;
            for (QLabel* label : view.findChildren<QLabel*>()) {
                if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
                ++labels;
                EXPECT_TRUE(hasInk(label->grab().toImage()))
                    << int(step) << " \"" << label->text().toStdString() << "\" is blank";
            }
            EXPECT_GT(labels, 1) << int(step);
            EXPECT_TRUE(hasInk(view.grab().toImage()));
        }
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

// The done step's Install and Turn On: a failure comes up as an alert on the onboarding, with the
// table's text for the service's word; the guide, when open, says a camera failure instead.
TEST(OnboardingDoneStep, AFailedInstallOrTurnOnIsAnAlertHere) {
    InstalledAlertPresenter alerts;
    FlowRig r(true);
    OnboardingView& view = r.open(optionsFor(Step::done));
    static_cast<QAbstractButton*>(view.tileControl(3))->click();
    r.rig.actor->runPending();
    ASSERT_EQ(r.rig.mic->pending.size(), 1u);
    r.rig.mic->pending[0].second({false, "driver_missing", std::string("服务的文字")});
    r.rig.actor->runPending();
    ASSERT_NE(alerts->current(), nullptr);
    EXPECT_EQ(alerts->current()->parent, &view);
    EXPECT_EQ(alerts->current()->alert.title, text("privacy.mic_error.install_title"));
    EXPECT_EQ(alerts->current()->alert.message, text("privacy.mic_error.install.driver_missing"));
    alerts->press(text("common.ok"));

    static_cast<QAbstractButton*>(view.tileControl(4))->click();
    r.rig.actor->runPending();
    ASSERT_EQ(r.rig.camera->pending.size(), 1u);
    ServiceActionResult refused{false, "failed", std::string("Not authorized (v4l2loopback:127)")};
    refused.reason = "auth_denied";
    r.rig.camera->pending[0].second(refused);
    r.rig.actor->runPending();
    ASSERT_NE(alerts->current(), nullptr);
    EXPECT_EQ(alerts->current()->parent, &view);
    EXPECT_EQ(alerts->current()->alert.title, text("privacy.camera_error.on_title"));
    EXPECT_EQ(alerts->current()->alert.message, text("privacy.camera_error.on.auth_denied"));
    EXPECT_EQ(r.rig.guideFailures, std::vector{refused});
}

}  // namespace
}  // namespace tavlin
