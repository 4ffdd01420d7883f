// How the camera's setup ends at the desk, with the real bridge and loopback activator on a scripted
// administrator tool: a turn-on that ends without the camera (the password window dismissed, the
// password refused, the script failing) takes the open guide out of its waiting state with the reason,
// or, with the guide closed, comes up as an alert on the page where Turn On was pressed; a turn-off that
// fails (held by a video program) is an alert there too, the microphone's failures likewise; what a
// phone started opens no alert. Every text is the table's, in both languages; review pictures of the
// guide after a dismissed password window are written to the build folder's review/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "TavlinMac/media/camera/camera_bridge_control.h"
#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "TavlinMac/ui/pages/privacy_page.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/strings/failure_texts.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"
#include "camera-extension/host/v4l2/loopback_activator.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

using platform::PrivilegedOutcome;
using platform::PrivilegedResult;

// The administrator tool: each run takes the next answer; one that waits keeps its "password window"
// open until the test answers it.
class PromptRunner final : public platform::PrivilegedRunner {
  public:
    struct Step {
        bool waits = false;
        PrivilegedResult result;
    };

    void push(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    // The user answers the open password window.
    void answer() {
        std::lock_guard lock(mutex_);
        answered_ = true;
        changed_.notify_all();
    }
    bool prompting() const {
        std::lock_guard lock(mutex_);
        return prompting_;
    }

    PrivilegedResult run(const std::string& script, const std::vector<std::string>& arguments) override {
        return runReportingStart(script, arguments, nullptr);
    }
    PrivilegedResult runReportingStart(const std::string&, const std::vector<std::string>&,
                                       const std::function<void()>& toolStarted) override {
        if (toolStarted) toolStarted();
        std::unique_lock lock(mutex_);
        if (steps_.empty()) return {PrivilegedOutcome::ok, 0, std::nullopt, "__CV_PRIV_OK__\n"};
        const Step step = steps_.front();
        steps_.pop_front();
        if (step.waits) {
            prompting_ = true;
            changed_.wait(lock, [&] { return answered_; });
            answered_ = false;
            prompting_ = false;
        }
        return step.result;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool answered_ = false;
    bool prompting_ = false;
};

// The program's camera, coordinator, guide and Privacy page, with the camera absent.
struct Desk {
    Desk() {
        previousAlerts = AlertPresenter::setShared(alerts);
        activator = std::make_shared<camhost::LoopbackActivator>(
            runner, [] { return false; }, [] {});
        WirelessCameraBridge::Dependencies dependencies;
        dependencies.devices = devices;
        dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
        dependencies.defaults = std::make_shared<MemoryUserDefaults>();
        dependencies.clock = std::make_shared<ManualClock>();
        dependencies.extensions = activator;
        dependencies.bundledBuild = "1";
        dependencies.logWriter = [](Logger::Level, std::string_view) {};
        bridge = WirelessCameraBridge::make(std::move(dependencies));
        guide = std::make_unique<CameraExtensionSetupGuidePanel>(rig.actor, bridge);
        rig.cameraBridge = bridge;
        rig.showCameraGuide = [this] { guide->show(); };
        rig.cameraGuide = [this](const ServiceActionResult& failure) {
            return guide->showActivationFailure(failure);
        };
        rig.make();
        log = std::make_shared<SensitiveActivityLog>(*rig.coordinator);
        page = std::make_unique<PrivacyPageView>(*rig.coordinator, log, std::nullopt);
    }
    ~Desk() {
        // A prompt still open is answered, so the activation queue can end.
        runner.answer();
        bridge->drainActivations();
        page.reset();
        log.reset();
        rig.coordinator.reset();
        guide.reset();
        bridge.reset();
        AlertPresenter::setShared(previousAlerts);
    }

    // Runs the main thread's work until the condition holds (the bridge reports from its own threads).
    bool until(const std::function<bool()>& condition) {
        return processEventsUntil([&] {
            rig.actor->runPending();
            return condition();
        });
    }
    bool guideShown() const { return guide->panel() && guide->panel()->isVisible(); }
    // The texts of the guide's visible labels and buttons.
    std::vector<std::string> guideTexts() const {
        std::vector<std::string> texts;
        for (auto* label : guide->panel()->findChildren<QLabel*>())
            if (label->isVisibleTo(guide->panel()) && !label->text().isEmpty())
                texts.push_back(label->text().toStdString());
        for (auto* button : guide->panel()->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(guide->panel()))
                texts.push_back("button: " + button->text().toStdString());
        return texts;
    }

    CoordinatorRig rig;
    PromptRunner runner;
    std::shared_ptr<test::FakeCameraDevices> devices = std::make_shared<test::FakeCameraDevices>();
    std::shared_ptr<camhost::LoopbackActivator> activator;
    std::shared_ptr<WirelessCameraBridge> bridge;
    std::unique_ptr<CameraExtensionSetupGuidePanel> guide;
    std::shared_ptr<AnsweringAlertPresenter> alerts = std::make_shared<AnsweringAlertPresenter>();
    std::shared_ptr<AlertPresenter> previousAlerts;
    std::shared_ptr<SensitiveActivityLog> log;
    std::unique_ptr<PrivacyPageView> page;
};

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The table's text for the word, with its detail put in.
std::string tableText(DeskAction action, const std::string& word, const std::string& detail = {}) {
    return LocalizationStore::shared().format(std::string(deskActionFailurePrefix(action)) + word, {detail});
}

PrivilegedResult ended(PrivilegedOutcome outcome, int status,
                       std::optional<std::string> scriptStatus = std::nullopt, std::string output = {}) {
    return {outcome, status, std::move(scriptStatus), std::move(output)};
}

struct Case {
    const char* name;
    PermissionAction press;
    DeskAction action;
    bool waits;            // the password window stays open until answered
    bool closeGuideFirst;  // the user closes the guide before answering it
    PrivilegedResult result;
    const char* word;
    std::string detail;
    bool inGuide;  // said in the open guide; else an alert on the page
};

std::vector<Case> cases() {
    const auto cancelled = ended(PrivilegedOutcome::cancelled, 126, std::nullopt,
                                 "Error executing command as another user: Request dismissed\n");
    const auto refused = ended(PrivilegedOutcome::authDenied, 127, std::nullopt,
                               "Error executing command as another user: Not authorized\n");
    const auto noAgent = ended(PrivilegedOutcome::authDenied, 127, std::nullopt,
                               "Error executing command as another user: No authentication agent found.\n");
    const auto failed = ended(PrivilegedOutcome::scriptFailed, 1, "1",
                              "modprobe: FATAL: Module v4l2loopback not found\n__CV_PRIV_ERR__:1\n");
    const auto held = ended(PrivilegedOutcome::scriptFailed, 1, "16",
                            "Tavlin Camera could not be removed while a video program has it open\n"
                            "__CV_PRIV_ERR__:16\n");
    const auto on = PermissionAction::enableCamera;
    const auto off = PermissionAction::removeCamera;
    return {
        {"dismissed with the guide open", on, DeskAction::cameraOn, true, false, cancelled, "cancelled", "",
         true},
        {"refused with the guide open", on, DeskAction::cameraOn, true, false, refused, "auth_denied", "",
         true},
        {"the script failed with the guide open", on, DeskAction::cameraOn, true, false, failed,
         "script_failed", "1", true},
        {"dismissed after the guide was closed", on, DeskAction::cameraOn, true, true, cancelled, "cancelled",
         "", false},
        {"no polkit agent: refused at once", on, DeskAction::cameraOn, false, false, noAgent, "auth_denied",
         "", false},
        {"pkexec missing", on, DeskAction::cameraOn, false, false,
         ended(PrivilegedOutcome::authUnavailable, -1), "auth_unavailable", "", false},
        {"the script failed at once", on, DeskAction::cameraOn, false, false, failed, "script_failed", "1",
         false},
        {"turned off while a video program holds it", off, DeskAction::cameraOff, false, false, held, "held",
         "", false},
        {"turn-off password window dismissed", off, DeskAction::cameraOff, false, false, cancelled,
         "cancelled", "", false},
    };
}

TEST(CameraSetupEnding, TheGuideOrThePageSaysHowTheCameraSetupEndedInEachLanguage) {
    for (const auto& [language, code] :
         {std::pair{AppLanguage::en, "en"}, std::pair{AppLanguage::zhHans, "zh-Hans"}}) {
        LanguageOverride shown(language);
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + " (" + code + ")");
            Desk desk;
            desk.runner.push({c.waits, c.result});
            desk.page->runTrailingAction(c.press);
            desk.rig.actor->runPending();
            if (c.waits) {
                // Past the grace the user counts as asked: the guide comes up, waiting, and the row is
                // free again.
                ASSERT_TRUE(desk.until([&] { return desk.guideShown(); }));
                EXPECT_TRUE(desk.guide->isPolling());
                EXPECT_FALSE(desk.guide->failure());
                ASSERT_TRUE(desk.until([&] { return !desk.rig.coordinator->state().wirelessCameraBusy(); }));
                EXPECT_TRUE(desk.runner.prompting());
                if (c.closeGuideFirst) desk.guide->panel()->close();
                desk.runner.answer();
            }
            const std::string reason = tableText(c.action, c.word, c.detail);
            if (c.inGuide) {
                ASSERT_TRUE(desk.until([&] { return desk.guide->failure().has_value(); }));
                EXPECT_EQ(desk.guide->failure()->shownWord(), c.word);
                EXPECT_TRUE(desk.guideShown());
                EXPECT_FALSE(desk.guide->isPolling());
                EXPECT_FALSE(desk.guide->isClosePending());
                const auto texts = desk.guideTexts();
                EXPECT_TRUE(contains(texts, text("privacy.camera_guide.failed_title")));
                EXPECT_TRUE(contains(texts, reason)) << reason;
                // The waiting steps are gone; one button, which closes it.
                const auto waiting =
                    CameraSetupGuideTexts::forLocale(LocalizationStore::shared().locale().name(), false);
                EXPECT_FALSE(contains(texts, waiting.step1Title.toStdString()));
                EXPECT_FALSE(contains(texts, waiting.subtitle.toStdString()));
                std::vector<std::string> buttons;
                for (const auto& t : texts)
                    if (t.starts_with("button: ")) buttons.push_back(t);
                EXPECT_EQ(buttons, std::vector<std::string>{"button: " + text("privacy.camera_guide.close")});
                EXPECT_EQ(desk.alerts->shown().size(), 0u);
            } else {
                ASSERT_TRUE(desk.until([&] { return desk.alerts->current() != nullptr; }));
                const auto* alert = desk.alerts->current();
                EXPECT_EQ(alert->parent, desk.page.get());
                EXPECT_EQ(alert->alert.title, text(std::string(deskActionFailureTitleKey(c.action)).c_str()));
                EXPECT_EQ(alert->alert.message, reason);
                ASSERT_EQ(alert->alert.buttons.size(), 1u);
                EXPECT_EQ(alert->alert.buttons[0].text, text("common.ok"));
                EXPECT_FALSE(desk.guide->failure());
                desk.alerts->press(text("common.ok"));
            }
            // Nothing else is left to come: the activation is over and the row is free.
            desk.bridge->drainActivations();
            desk.rig.actor->runPending();
            EXPECT_FALSE(desk.rig.coordinator->state().wirelessCameraBusy());
            EXPECT_LE(desk.alerts->shown().size(), 1u);
        }
    }
}

// The guide after a dismissed password window, in each language: drawn whole, Chinese with glyphs of
// its own, and written as a review picture beside the waiting guide's.
TEST(CameraSetupEnding, TheGuideAfterADismissedPasswordWindowFitsInBothLanguages) {
    Desk desk;
    desk.runner.push({true, ended(PrivilegedOutcome::cancelled, 126)});
    desk.page->runTrailingAction(PermissionAction::enableCamera);
    ASSERT_TRUE(desk.until([&] { return desk.guideShown() && desk.runner.prompting(); }));
    desk.runner.answer();
    ASSERT_TRUE(desk.until([&] { return desk.guide->failure().has_value(); }));
    std::vector<QImage> pictures;
    for (const auto& [language, code] :
         {std::pair{AppLanguage::en, "en"}, std::pair{AppLanguage::zhHans, "zh-Hans"}}) {
        LanguageOverride shown(language);
        QWidget& panel = *desk.guide->panel();
        const std::string reason = tableText(DeskAction::cameraOn, "cancelled");
        // The open guide follows the language: its layout settles once the events have run.
        processEventsUntil(
            [&] {
                return panel.testAttribute(Qt::WA_Mapped) && cutTexts(panel).empty() &&
                       contains(desk.guideTexts(), reason);
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(contains(desk.guideTexts(), reason)) << code;
        EXPECT_EQ(cutTexts(panel), std::vector<std::string>{}) << code;
        EXPECT_EQ(boxedCharacters(panel), std::vector<std::string>{}) << code;
        EXPECT_EQ(panel.width(), CameraExtensionSetupGuidePanel::panelWidth) << code;
        const QImage picture = panel.grab().toImage();
        EXPECT_TRUE(hasInk(picture)) << code;
        pictures.push_back(picture);
        EXPECT_TRUE(writeReviewPicture(panel, std::string("guide-failed-") + code + ".png")) << code;
    }
    EXPECT_NE(pictures[0], pictures[1]);
    // Its button closes it; a new turn-on shows it waiting again.
    desk.guide->panel()->findChildren<QAbstractButton*>().front()->click();
    EXPECT_FALSE(desk.guideShown());
    desk.guide->show();
    EXPECT_FALSE(desk.guide->failure());
    EXPECT_TRUE(desk.guide->isPolling());
}

// A phone's "cam_install" keeps its answers, and the guide the password window brought up says how it
// ended; the desk shows no alert for what it did not start.
TEST(CameraSetupEnding, APhonesTurnOnEndsInTheGuideAndOpensNoAlert) {
    English english;
    Desk desk;
    desk.runner.push({true, ended(PrivilegedOutcome::cancelled, 126)});
    auto control = withCameraBridge(makeStandInMediaBridges(nullptr), desk.bridge);
    auto answer = std::async(std::launch::async, [&] { return control->camInstall(); });
    ASSERT_TRUE(desk.until([&] { return desk.guideShown() && desk.runner.prompting(); }));
    EXPECT_EQ(answer.get(), (BridgeResult{false, std::string("needs_approval"),
                                          std::string(CameraBridgeTexts::needsApproval)}));
    desk.runner.answer();
    ASSERT_TRUE(desk.until([&] { return desk.guide->failure().has_value(); }));
    EXPECT_TRUE(contains(desk.guideTexts(), tableText(DeskAction::cameraOn, "cancelled")));
    desk.bridge->drainActivations();
    desk.rig.actor->runPending();
    EXPECT_TRUE(desk.alerts->shown().empty());

    // With the guide closed, the next one's end is shown nowhere at the desk.
    desk.guide->panel()->close();
    desk.runner.push({true, ended(PrivilegedOutcome::authDenied, 127)});
    auto again = std::async(std::launch::async, [&] { return control->camInstall(); });
    EXPECT_EQ(again.get().message, std::optional<std::string>("needs_approval"));
    ASSERT_TRUE(desk.until([&] { return desk.guideShown() && !desk.guide->failure(); }));
    desk.guide->panel()->close();
    desk.runner.answer();
    desk.bridge->drainActivations();
    desk.rig.actor->runPending();
    EXPECT_FALSE(desk.guideShown());
    EXPECT_FALSE(desk.guide->failure());
    EXPECT_TRUE(desk.alerts->shown().empty());
}

// The microphone's install and removal pressed on the Privacy page: a failure is an alert there with
// the table's text for its word.
TEST(CameraSetupEnding, TheMicrophonesFailuresAreAlertsOnThePageInEachLanguage) {
    struct MicCase {
        PermissionAction press;
        DeskAction action;
        const char* word;
    };
    const MicCase micCases[] = {
        {PermissionAction::installMic, DeskAction::micInstall, "driver_missing"},
        {PermissionAction::installMic, DeskAction::micInstall, "exec_failed"},
        {PermissionAction::removeMic, DeskAction::micRemove, "exec_failed"},
    };
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        for (const MicCase& c : micCases) {
            SCOPED_TRACE(c.word);
            Desk desk;
            desk.page->runTrailingAction(c.press);
            desk.rig.actor->runPending();
            ASSERT_EQ(desk.rig.mic->pending.size(), 1u);
            desk.rig.mic->pending[0].second({false, c.word, std::string("服务的文字")});
            desk.rig.actor->runPending();
            const auto* alert = desk.alerts->current();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->parent, desk.page.get());
            EXPECT_EQ(alert->alert.title, text(std::string(deskActionFailureTitleKey(c.action)).c_str()));
            EXPECT_EQ(alert->alert.message, tableText(c.action, c.word));
            EXPECT_EQ(alert->alert.message.find("服务的文字"), std::string::npos);
        }
    }
    // A success shows nothing; a failure after the page has gone is an alert of its own.
    Desk desk;
    desk.page->runTrailingAction(PermissionAction::installMic);
    desk.rig.actor->runPending();
    desk.rig.mic->pending[0].second({true, "installed", std::nullopt});
    desk.rig.actor->runPending();
    desk.page->runTrailingAction(PermissionAction::removeMic);
    desk.rig.actor->runPending();
    desk.page.reset();
    EXPECT_TRUE(desk.alerts->shown().empty());
    desk.rig.mic->pending[1].second({false, "exec_failed", std::nullopt});
    desk.rig.actor->runPending();
    ASSERT_NE(desk.alerts->current(), nullptr);
    EXPECT_EQ(desk.alerts->current()->parent, nullptr);
    EXPECT_EQ(desk.alerts->current()->alert.message, tableText(DeskAction::micRemove, "exec_failed"));
}

}  // namespace
}  // namespace tavlin
