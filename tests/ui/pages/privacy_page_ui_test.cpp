// The Privacy page on a coordinator of fakes: the activity section and its 30 s tick, the two
// switches, the appear action, the unlock's error alert, the permission tables and the unlock card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>

#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/pages/privacy_page.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

std::string text(std::string_view key) {
    return LocalizationStore::shared().localized(key);
}

struct PageRig {
    explicit PageRig(std::optional<bool> trustedOverride = std::nullopt) {
        previous = AlertPresenter::setShared(alerts);
        rig.make();
        log = std::make_shared<SensitiveActivityLog>(*rig.coordinator);
        page = std::make_unique<PrivacyPageView>(*rig.coordinator, log, trustedOverride);
    }
    ~PageRig() {
        page.reset();
        log.reset();
        AlertPresenter::setShared(previous);
    }
    // Publishes a camera status with streaming on or off, as the bridge reports it.
    void setCameraStreaming(bool streaming) {
        auto status = rig.camera->status;
        status.isStreamingVideo = streaming;
        status.extensionLoaded = true;
        rig.camera->status = status;
        rig.camera->onState(status);
        rig.actor->runPending();
    }

    CoordinatorRig rig;
    std::shared_ptr<AnsweringAlertPresenter> alerts = std::make_shared<AnsweringAlertPresenter>();
    std::shared_ptr<AlertPresenter> previous;
    std::shared_ptr<SensitiveActivityLog> log;
    std::unique_ptr<PrivacyPageView> page;
};

TEST(PrivacyPage, IdleWithAnEmptyLogThenTheCameraGoesLive) {
    PageRig p;
    EXPECT_NE(p.page->idleRow(), nullptr);
    EXPECT_EQ(p.page->liveBeacon(), nullptr);
    ASSERT_NE(p.page->emptyLogLabel(), nullptr);
    EXPECT_EQ(p.page->emptyLogLabel()->text().toStdString(), text("privacy.activity.empty_log"));
    EXPECT_TRUE(p.page->historyRows().empty());

    p.setCameraStreaming(true);
    ASSERT_NE(p.page->liveBeacon(), nullptr);
    EXPECT_EQ(p.page->idleRow(), nullptr);
    ASSERT_EQ(p.page->historyRows().size(), 1u);
    EXPECT_EQ(p.page->historyRows()[0].first.toStdString(), text(titleKey(SensitiveEventKind::wirelessCamera)));
}

TEST(PrivacyPage, HistoryIsNewestFirstCappedAndItsTimesMoveOnTheTick) {
    PageRig p;
    const RemoteSensitiveActivityKind kinds[] = {
        RemoteSensitiveActivityKind::screenshot, RemoteSensitiveActivityKind::fileAccess,
        RemoteSensitiveActivityKind::fileUpload, RemoteSensitiveActivityKind::screenshot,
        RemoteSensitiveActivityKind::fileAccess, RemoteSensitiveActivityKind::fileUpload};
    for (auto kind : kinds) {
        p.rig.server->onSensitiveActivity(kind);
        p.rig.actor->runPending();
        p.rig.actor->advance(61);
    }
    const auto rows = p.page->historyRows();
    ASSERT_EQ(rows.size(), SensitiveActivityLog::capacity);
    // Newest first: the last kind recorded leads; the first fell out.
    const auto& events = p.log->events();
    ASSERT_EQ(events.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].first.toStdString(), text(titleKey(events[i].kind))) << i;
    EXPECT_EQ(rows[0].first.toStdString(), text(titleKey(SensitiveEventKind::fileUpload)));
    EXPECT_GE(events[0].timestamp, events[1].timestamp);

    // Between ticks the texts stay; the tick brings the new ones.
    const auto before = p.page->historyRows();
    p.rig.clock->setNow(p.rig.clock->now() + 3600);
    EXPECT_EQ(p.page->historyRows(), before);
    p.rig.actor->advance(PrivacyPageView::relativeTimeInterval);
    EXPECT_NE(p.page->historyRows()[0].second, before[0].second);
}

TEST(PrivacyPage, EachSwitchWritesOnceAndTheyAreIndependent) {
    PageRig p;
    const bool screenshots = p.rig.coordinator->state().allowRemoteScreenshots();
    const bool browsing = p.rig.coordinator->state().allowRemoteFileBrowsing();
    const auto writes = p.rig.server->calls.size();
    p.page->screenshotsSwitch()->click();
    EXPECT_EQ(p.rig.coordinator->state().allowRemoteScreenshots(), !screenshots);
    EXPECT_EQ(p.rig.coordinator->state().allowRemoteFileBrowsing(), browsing);
    EXPECT_EQ(p.page->screenshotsSwitch()->isOn(), !screenshots);
    EXPECT_EQ(p.page->fileBrowsingSwitch()->isOn(), browsing);
    EXPECT_EQ(p.rig.server->calls.size(), writes + 1);
    p.page->fileBrowsingSwitch()->click();
    EXPECT_EQ(p.rig.coordinator->state().allowRemoteFileBrowsing(), !browsing);
    EXPECT_EQ(p.rig.server->calls.size(), writes + 2);
}

TEST(PrivacyPage, ComingOnScreenRefreshesTheStatusOnceAShowing) {
    PageRig p;
    p.rig.permissions->trusted = !p.rig.coordinator->state().axTrusted();
    const auto refreshes = p.rig.preLogin->pendingRefreshes.size();
    p.page->show();
    QApplication::processEvents();
    EXPECT_EQ(p.rig.preLogin->pendingRefreshes.size(), refreshes + 1);
    EXPECT_EQ(p.rig.coordinator->state().axTrusted(), p.rig.permissions->trusted);
    p.page->hide();
    p.page->show();
    QApplication::processEvents();
    EXPECT_EQ(p.rig.preLogin->pendingRefreshes.size(), refreshes + 2);
}

TEST(PrivacyPage, AnUnlockErrorShowsByItsWordWithItsDetailAndOkClearsIt) {
    English english;
    PageRig p;
    p.rig.coordinator->enablePreLoginUnlock();
    p.rig.actor->runPending();
    ASSERT_FALSE(p.rig.preLogin->pending.empty());
    p.rig.preLogin->pending.back().second(
        {false, "script_failed", std::string("配置开机登录页解锁服务执行失败 (exit 3)"), std::string("3")});
    p.rig.actor->runPending();
    ASSERT_NE(p.alerts->current(), nullptr);
    EXPECT_EQ(p.alerts->current()->alert.title, text("settings.prelogin.error_title"));
    EXPECT_EQ(p.alerts->current()->alert.message,
              LocalizationStore::shared().format("settings.prelogin.error.script_failed", {"3"}));
    EXPECT_NE(p.alerts->current()->alert.message.find("status 3"), std::string::npos);
    p.alerts->press(text("settings.ok"));
    EXPECT_FALSE(p.rig.coordinator->state().preLoginError());
    EXPECT_EQ(p.alerts->current(), nullptr);
    EXPECT_EQ(p.alerts->shown().size(), 1u);
}

TEST(PrivacyPage, AFailedRestartIsAnAlertHereAndNotOnThePausedCard) {
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        PageRig p;
        p.rig.startAndSucceed();
        // The program file was replaced: the unlock card's Restart is what asks for a new instance.
        p.rig.preLogin->status.isInstalledInApplications = false;
        p.rig.coordinator->refreshSystemStatus();
        const auto pressRestart = [&p] {
            const auto buttons = p.page->preLoginTrailing()->findChildren<QAbstractButton*>();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons[0]->text().toStdString(), text("settings.permissions.relaunch"));
            buttons[0]->click();
        };
        pressRestart();
        ASSERT_EQ(p.rig.relauncher->pending.size(), 1u);
        p.rig.relauncher->pending[0](RelaunchFailure::make(RelaunchFailure::notStartedWord,
                                                           "cannot start /opt/tavlin: Permission denied",
                                                           std::string("Permission denied")));
        p.rig.actor->runPending();
        ASSERT_NE(p.alerts->current(), nullptr);
        EXPECT_EQ(p.alerts->current()->alert.title, text("settings.relaunch_error.title"));
        const std::string& message = p.alerts->current()->alert.message;
        // Only the system's own reason is put into the text of the word.
        EXPECT_EQ(message, LocalizationStore::shared().format("settings.relaunch_error.not_started",
                                                              {"Permission denied"}));
        EXPECT_EQ(message.find("cannot start"), std::string::npos);
        EXPECT_NE(message.find(language == AppLanguage::en ? "start it again yourself" : "自行重新启动"),
                  std::string::npos);
        EXPECT_FALSE(p.rig.coordinator->state().lastError());
        EXPECT_TRUE(p.rig.coordinator->state().isRunning());
        p.alerts->press(text("settings.ok"));
        EXPECT_EQ(p.alerts->current(), nullptr);

        // Gone before the answer: nothing is shown.
        pressRestart();
        ASSERT_EQ(p.rig.relauncher->pending.size(), 2u);
        p.page.reset();
        p.rig.relauncher->pending[1](RelaunchFailure::make(RelaunchFailure::endedEarlyWord, "late"));
        p.rig.actor->runPending();
        EXPECT_EQ(p.alerts->shown().size(), 1u);
    }
}

TEST(PrivacyPage, TheTrustOverrideWinsBothWays) {
    for (bool live : {false, true}) {
        for (bool override : {false, true}) {
            CoordinatorRig rig;
            rig.permissions->trusted = live;
            rig.make();
            auto log = std::make_shared<SensitiveActivityLog>(*rig.coordinator);
            PrivacyPageView page(*rig.coordinator, log, override);
            EXPECT_EQ(page.permissionInputs().trusted, override) << live << override;
            PrivacyPageView following(*rig.coordinator, log, std::nullopt);
            EXPECT_EQ(following.permissionInputs().trusted, live);
        }
    }
}

TEST(PermissionTables, TintsAndTrailingGroupsAreChosenApart) {
    using T = PermissionTint;
    using A = PermissionAction;
    using R = PermissionRow;
    PermissionInputs in;

    // Input control and screen capture come with the session: a pill and a description, never a
    // button, and the description says what the session needs while the fact is missing.
    struct SessionCase {
        R row;
        bool has;
        T tint;
        PermissionTrailing::Pill pill;
        std::string description;
    };
    using Pill = PermissionTrailing::Pill;
    // Each row names its state in its pill; input needs XTest besides the X11 session, the screen only
    // the session, and each row says so in its own sentence.
    const SessionCase sessionCases[] = {
        {R::accessibility, false, T::warning, Pill{"settings.permissions.unavailable", T::warning},
         "privacy.perm.session_needed"},
        {R::accessibility, true, T::success, Pill{"settings.permissions.granted", T::success},
         "privacy.perm.ax.desc"},
        {R::screenRecording, false, T::accent, Pill{"settings.permissions.unavailable", T::accent},
         "privacy.perm.screen.session_needed"},
        {R::screenRecording, true, T::success, Pill{"settings.permissions.granted", T::success},
         "privacy.perm.screen.desc"},
    };
    for (const auto& c : sessionCases) {
        PermissionInputs s;
        (c.row == R::accessibility ? s.trusted : s.screenGranted) = c.has;
        SCOPED_TRACE(std::to_string(int(c.row)) + (c.has ? " has" : " lacks"));
        EXPECT_EQ(permissionTint(c.row, s), c.tint);
        EXPECT_EQ(permissionTrailing(c.row, s).pill, c.pill);
        EXPECT_TRUE(permissionTrailing(c.row, s).buttons.empty());
        EXPECT_EQ(permissionDescriptionKey(c.row, s), c.description);
    }
    EXPECT_EQ(permissionDescriptionKey(R::microphone, in), "privacy.perm.mic.desc");
    EXPECT_EQ(permissionDescriptionKey(R::camera, in), "privacy.perm.camera.desc");

    struct MicCase {
        bool active, installed, update, busy;
        T tint;
        bool busyShown;
        std::optional<std::string> pill;
        std::vector<A> actions;
    };
    const MicCase mics[] = {
        {false, false, false, false, T::accent, false, std::nullopt, {A::installMic}},
        {false, true, false, false, T::success, false, "privacy.perm.mic.ready", {A::removeMic}},
        {true, true, false, false, T::liveActivity, false, "privacy.perm.mic.active", {A::removeMic}},
        // An update wins over installed and active.
        {true, true, true, false, T::liveActivity, false, std::nullopt, {A::installMic, A::removeMic}},
        // A busy row keeps its tint.
        {true, true, true, true, T::liveActivity, true, std::nullopt, {}},
        {false, true, false, true, T::success, true, std::nullopt, {}},
    };
    for (const auto& c : mics) {
        PermissionInputs m;
        m.micActive = c.active;
        m.micInstalled = c.installed;
        m.micNeedsUpdate = c.update;
        m.micBusy = c.busy;
        EXPECT_EQ(permissionTint(R::microphone, m), c.tint);
        const auto t = permissionTrailing(R::microphone, m);
        EXPECT_EQ(t.busy, c.busyShown);
        EXPECT_EQ(t.pill ? std::optional<std::string>(t.pill->key) : std::nullopt, c.pill);
        std::vector<A> actions;
        for (const auto& b : t.buttons) actions.push_back(b.action);
        EXPECT_EQ(actions, c.actions);
    }

    struct CameraCase {
        bool streaming, installed, approval, busy;
        T tint;
        std::optional<std::string> pill;
        std::vector<A> actions;
    };
    const CameraCase cameras[] = {
        {false, false, false, false, T::accent, std::nullopt, {A::enableCamera}},
        {false, false, true, false, T::warning, "privacy.perm.camera.approval", {A::openCameraSettings}},
        {false, true, true, false, T::success, "privacy.perm.camera.ready", {A::removeCamera}},
        {true, true, false, false, T::liveActivity, "privacy.perm.camera.active", {A::removeCamera}},
        {false, false, true, true, T::warning, std::nullopt, {}},
    };
    for (const auto& c : cameras) {
        PermissionInputs m;
        m.cameraStreaming = c.streaming;
        m.cameraInstalled = c.installed;
        m.cameraNeedsApproval = c.approval;
        m.cameraBusy = c.busy;
        EXPECT_EQ(permissionTint(R::camera, m), c.tint);
        const auto t = permissionTrailing(R::camera, m);
        EXPECT_EQ(t.pill ? std::optional<std::string>(t.pill->key) : std::nullopt, c.pill);
        std::vector<A> actions;
        for (const auto& b : t.buttons) actions.push_back(b.action);
        EXPECT_EQ(actions, c.actions);
    }
}

TEST(PermissionTables, TheUnlockCardAndItsNotices) {
    using C = PreLoginControl;
    using N = PreLoginNotice;
    struct Case {
        bool plist, mirror, fileVault, inApplications, busy;
        std::string symbol;
        PermissionTint tint;
        std::vector<C> controls;
        N notice;
        bool otherUsers = false;
    };
    const Case cases[] = {
        {true, true, true, true, false, "lock.open.iphone", PermissionTint::warning, {C::disable}, N::diskEncryption},
        {true, true, false, true, false, "lock.open.iphone", PermissionTint::success, {C::disable}, N::ready},
        // The program file was replaced: only a restart makes turning on possible.
        {false, false, false, false, false, "lock.iphone", PermissionTint::accent, {C::relaunch}, N::moveHint},
        {true, false, false, false, false, "lock.iphone", PermissionTint::accent, {C::disable, C::relaunch},
         N::partialRestart},
        {false, false, true, true, false, "lock.iphone", PermissionTint::accent, {C::enable}, N::none},
        // Half installed: the unit without the devices it serves can be removed or repaired.
        {true, false, false, true, false, "lock.iphone", PermissionTint::accent, {C::disable, C::repair}, N::partial},
        {true, true, false, true, true, "lock.open.iphone", PermissionTint::success, {C::busy}, N::ready},
        // Another user keeps the shared files: this user simply has it off.
        {true, false, false, true, false, "lock.iphone", PermissionTint::accent, {C::enable}, N::none, true},
    };
    for (const auto& c : cases) {
        PreLoginStatus status;
        status.preLoginPlistInstalled = c.plist;
        status.sharedMirrorReady = c.mirror;
        status.fileVaultEnabled = c.fileVault;
        status.isInstalledInApplications = c.inApplications;
        status.otherUsersEnrolled = c.otherUsers;
        const auto look = preLoginLook(status, c.busy);
        EXPECT_EQ(look, (PreLoginLook{c.symbol, c.tint, c.controls, c.notice}))
            << c.plist << c.mirror << c.fileVault << c.inApplications << c.busy << c.otherUsers;
    }
}

TEST(PrivacyPage, TheUnlockCardShowsItsNoticeAndButtons) {
    PageRig p;
    PreLoginStatus partial;
    partial.preLoginPlistInstalled = true;
    partial.isInstalledInApplications = true;
    p.rig.preLogin->status = partial;
    p.rig.coordinator->refreshSystemStatus();
    auto* notice = dynamic_cast<TLNotice*>(p.page->preLoginNotice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->messageLabel()->text().toStdString(), text("settings.prelogin.partial_notice"));
    std::vector<std::string> buttons;
    for (auto* b : p.page->preLoginTrailing()->findChildren<TLStyledButton*>()) buttons.push_back(b->text().toStdString());
    EXPECT_EQ(buttons, (std::vector<std::string>{text("settings.prelogin.disable"), text("settings.prelogin.enable")}));
    p.page->preLoginTrailing()->findChildren<TLStyledButton*>()[0]->click();
    p.rig.actor->runPending();
    ASSERT_FALSE(p.rig.preLogin->pending.empty());
    EXPECT_EQ(p.rig.preLogin->pending.back().first, "disable");
}

// The texts of the keys in the language shown, in order.
std::vector<std::string> textsOf(const std::vector<const char*>& keys) {
    std::vector<std::string> texts;
    for (const char* key : keys) texts.push_back(text(key));
    return texts;
}

// Every text a widget tree shows: its labels and its buttons.
std::vector<std::string> shownTexts(const QWidget* widget) {
    std::vector<std::string> texts;
    if (!widget) return texts;
    auto labels = widget->findChildren<QLabel*>();
    if (auto* self = qobject_cast<const QLabel*>(widget)) texts.push_back(self->text().toStdString());
    for (auto* label : labels)
        if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
    for (auto* button : widget->findChildren<TLStyledButton*>()) texts.push_back(button->text().toStdString());
    return texts;
}

// The unlock card as a user reads it, in both languages: what it says is true here, and the button
// it offers is the one that works.
TEST(PrivacyPage, TheUnlockCardSaysWhatIsTrueAndOffersWhatWorksInBothLanguages) {
    struct Words {
        std::vector<std::string> says;       // each appears in the card's texts
        std::vector<std::string> neverSays;  // none appears
    };
    struct Case {
        const char* name;
        bool plist, mirror, encrypted, sameProgram, otherUsers;
        std::vector<const char*> buttons;  // keys, in order
        std::vector<const char*> notice;   // keys of the notice's texts
        const char* action;                // what the first button asks of the coordinator
        Words english, chinese;
    };
    const Words none{};
    const Case cases[] = {
        {"not installed", false, false, false, true, false, {"settings.prelogin.enable"}, {}, "enable", none, none},
        {"installed", true, true, false, true, false, {"settings.prelogin.disable"}, {"settings.prelogin.ready_badge"},
         "disable", none, none},
        {"installed, encrypted root", true, true, true, true, false, {"settings.prelogin.disable"},
         {"settings.prelogin.filevault_notice", "settings.prelogin.sleep_hint"}, "disable",
         {{"encrypted", "passphrase", "login screen"}, {"is off", "nothing to unlock"}},
         {{"已加密", "磁盘密码", "登录界面"}, {"未开启", "无需解锁"}}},
        {"off here, on for another user", true, false, false, true, true, {"settings.prelogin.enable"}, {}, "enable",
         {{}, {"half"}}, {{}, {"一部分"}}},
        {"half installed, no other user", true, false, false, true, false,
         {"settings.prelogin.disable", "settings.prelogin.enable"}, {"settings.prelogin.partial_notice"}, "disable",
         {{"half installed"}, {}}, {{"一部分"}, {}}},
        {"program file replaced", false, false, false, false, false, {"settings.permissions.relaunch"},
         {"settings.prelogin.move_to_apps_hint"}, "relaunch",
         {{"was replaced after Tavlin started", "Restart"},
          {"/Applications", "system-wide", "while it runs"}},
         {{"已被替换", "重新启动"}, {"/Applications", "所有用户"}}},
        // Beside Restart, the notice does not ask to turn it on again: that needs the restart first.
        {"half installed, program file replaced",
         true,
         false,
         false,
         false,
         false,
         {"settings.prelogin.disable", "settings.permissions.relaunch"},
         {"settings.prelogin.partial_notice_restart"},
         "disable",
         {{"half installed", "restart Tavlin"}, {"on again"}},
         {{"一部分", "重新启动"}, {"重新开启"}}},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        const bool english = language == AppLanguage::en;
        // Said on every card: the phone drives the login screen; an encrypted disk is unlocked at the computer.
        const std::string description = text("settings.prelogin.desc");
        for (const std::string& part : english ? std::vector<std::string>{"login screen", "passphrase", "computer"}
                                               : std::vector<std::string>{"登录界面", "磁盘密码", "电脑"})
            EXPECT_NE(description.find(part), std::string::npos) << part;
        for (const std::string& wrong : english ? std::vector<std::string>{"Unlock the disk"}
                                                : std::vector<std::string>{"解锁磁盘加密"})
            EXPECT_EQ(description.find(wrong), std::string::npos) << wrong;
        EXPECT_EQ(text("onboarding.done.prelogin_sub").find(english ? "Unlock the disk" : "解锁磁盘加密"),
                  std::string::npos);

        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (english ? " (English)" : " (Chinese)"));
            PageRig p;
            PreLoginStatus status;
            status.preLoginPlistInstalled = c.plist;
            status.sharedMirrorReady = c.mirror;
            status.fileVaultEnabled = c.encrypted;
            status.fileVaultKnown = true;
            status.isInstalledInApplications = c.sameProgram;
            status.otherUsersEnrolled = c.otherUsers;
            p.rig.preLogin->status = status;
            p.rig.coordinator->refreshSystemStatus();

            const auto labels = shownTexts(p.page.get());
            EXPECT_NE(std::find(labels.begin(), labels.end(), description), labels.end());
            EXPECT_EQ(shownTexts(p.page->preLoginTrailing()), textsOf(c.buttons));
            const auto notice = shownTexts(p.page->preLoginNotice());
            EXPECT_EQ(notice, textsOf(c.notice));

            std::string said = description;
            for (const auto& line : notice) said += "\n" + line;
            const Words& words = english ? c.english : c.chinese;
            for (const auto& part : words.says) EXPECT_NE(said.find(part), std::string::npos) << part;
            for (const auto& part : words.neverSays) EXPECT_EQ(said.find(part), std::string::npos) << part;

            // The first button does what it says.
            auto buttons = p.page->preLoginTrailing()->findChildren<TLStyledButton*>();
            ASSERT_FALSE(buttons.empty());
            const auto pendingBefore = p.rig.preLogin->pending.size();
            buttons[0]->click();
            p.rig.actor->runPending();
            if (std::string(c.action) == "relaunch") {
                EXPECT_EQ(p.rig.preLogin->pending.size(), pendingBefore);
                EXPECT_EQ(p.rig.relauncher->pending.size(), 1u);
            } else {
                ASSERT_EQ(p.rig.preLogin->pending.size(), pendingBefore + 1);
                EXPECT_EQ(p.rig.preLogin->pending.back().first, c.action);
            }
        }

        // The card is titled for what it does: logging in from the phone, not unlocking the disk.
        for (const char* key :
             {"settings.prelogin.title", "privacy.section.prelogin", "onboarding.done.prelogin_title"}) {
            std::string title = text(key);
            std::transform(title.begin(), title.end(), title.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            for (const std::string& wrong :
                 english ? std::vector<std::string>{"unlock"} : std::vector<std::string>{"解锁"})
                EXPECT_EQ(title.find(wrong), std::string::npos) << key << ": " << title;
            EXPECT_NE(title.find(english ? "phone" : "手机"), std::string::npos) << key << ": " << title;
        }

        // A replaced program file refuses enabling with its word; the alert names the restart, in the
        // language shown, whatever language the service wrote its text in.
        PageRig p;
        p.rig.coordinator->enablePreLoginUnlock();
        p.rig.actor->runPending();
        ASSERT_FALSE(p.rig.preLogin->pending.empty());
        p.rig.preLogin->pending.back().second({false, "not_in_applications", "服务的文字"});
        p.rig.actor->runPending();
        ASSERT_NE(p.alerts->current(), nullptr);
        EXPECT_EQ(p.alerts->current()->alert.message, text("settings.prelogin.error.not_in_applications"));
        EXPECT_NE(p.alerts->current()->alert.message.find(english ? "Restart" : "重新启动"), std::string::npos);
        EXPECT_EQ(p.alerts->current()->alert.message.find("/Applications"), std::string::npos);
    }
}

// While the activation waits at the administrator's password window, the camera row says so in each
// language, drawn whole, and its button brings up the guide.
TEST(PrivacyPage, TheWaitingCameraRowSaysItWaitsForAuthorizationInBothLanguages) {
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        PageRig p;
        auto status = p.rig.camera->status;
        status.needsUserApproval = true;
        p.rig.camera->status = status;
        p.rig.camera->onState(status);
        p.rig.actor->runPending();
        p.page->setAttribute(Qt::WA_DontShowOnScreen);
        p.page->resize(840, 900);
        p.page->show();
        QWidget* trailing = p.page->trailing(PermissionRow::camera);
        ASSERT_NE(trailing, nullptr);
        QWidget& row = *trailing->parentWidget();
        processEventsUntil([&] { return cutTexts(row).empty(); }, std::chrono::seconds(5));
        EXPECT_EQ(cutTexts(row), std::vector<std::string>{});
        std::vector<TLPillBadge*> pills;
        for (auto* widget : trailing->findChildren<QWidget*>())
            if (auto* pill = dynamic_cast<TLPillBadge*>(widget)) pills.push_back(pill);
        ASSERT_EQ(pills.size(), 1u);
        EXPECT_EQ(pills[0]->text().toStdString(),
                  language == AppLanguage::en ? "Waiting for authorization" : "等待授权");
        auto buttons = trailing->findChildren<TLStyledButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text().toStdString(), text("privacy.perm.camera.open_settings"));
        buttons[0]->click();
        p.rig.actor->runPending();
        EXPECT_EQ(p.rig.camera->calls, std::vector<std::string>{"settings with guide"});
    }
}

// Only LightDM's login screen is served: elsewhere the card names the display manager it found (or
// says there is none) in the language shown and offers no Turn On, only Turn Off of what is there.
TEST(PrivacyPage, OnAnotherDisplayManagerTheUnlockCardOffersNoTurnOnInBothLanguages) {
    struct Case {
        const char* name;
        std::string found;
        bool plist, mirror;
        std::vector<const char*> buttons;
    };
    const Case cases[] = {
        {"GDM, not installed", "gdm3.service", false, false, {}},
        {"no display manager, not installed", "", false, false, {}},
        {"SDDM, installed before", "sddm.service", true, true, {"settings.prelogin.disable"}},
        {"GDM, half installed", "gdm3.service", true, false, {"settings.prelogin.disable"}},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        const bool english = language == AppLanguage::en;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (english ? " (English)" : " (Chinese)"));
            PageRig p;
            PreLoginStatus status;
            status.preLoginPlistInstalled = c.plist;
            status.sharedMirrorReady = c.mirror;
            status.isInstalledInApplications = true;
            status.unsupportedDisplayManager = true;
            status.displayManager = c.found;
            p.rig.preLogin->status = status;
            p.rig.coordinator->refreshSystemStatus();

            EXPECT_EQ(shownTexts(p.page->preLoginTrailing()), textsOf(c.buttons));
            const auto notice = shownTexts(p.page->preLoginNotice());
            ASSERT_EQ(notice.size(), 1u);
            EXPECT_EQ(notice[0], preLoginDisplayManagerText(status));
            EXPECT_NE(notice[0].find("LightDM"), std::string::npos) << notice[0];
            EXPECT_NE(notice[0].find(c.found.empty() ? "display-manager.service" : c.found),
                      std::string::npos)
                << notice[0];
            EXPECT_NE(notice[0].find(english ? "only" : "只支持"), std::string::npos) << notice[0];
            EXPECT_EQ(notice[0].find("%1"), std::string::npos);
            EXPECT_NE(notice[0], text("settings.prelogin.ready_badge"));
        }

        // A refusal with the service's word: the alert names what was found in the language shown.
        PageRig p;
        p.rig.preLogin->status.unsupportedDisplayManager = true;
        p.rig.preLogin->status.displayManager = "gdm3.service";
        p.rig.coordinator->refreshSystemStatus();
        p.rig.coordinator->enablePreLoginUnlock();
        p.rig.actor->runPending();
        ASSERT_FALSE(p.rig.preLogin->pending.empty());
        p.rig.preLogin->pending.back().second({false, "unsupported_display_manager", "服务的文字"});
        p.rig.actor->runPending();
        ASSERT_NE(p.alerts->current(), nullptr);
        EXPECT_EQ(p.alerts->current()->alert.message, preLoginDisplayManagerText(p.rig.preLogin->status));
        EXPECT_NE(p.alerts->current()->alert.message.find("gdm3.service"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavlin
