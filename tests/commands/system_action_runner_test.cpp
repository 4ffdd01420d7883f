#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TavlinMac/services/coordinator_services.h"
#include "kit/enum_support.h"
#include "tests/commands/command_fixture.h"

namespace tavlin {
namespace {

class SystemActionRunnerTest : public CommandTest {
  protected:
    HTTPResponse run(SystemActionKind kind, std::optional<std::string> argument = std::nullopt,
                     std::optional<double> value = std::nullopt) {
        return executeSystemAction(context(), {kind, std::move(argument), value});
    }
};

TEST_F(SystemActionRunnerTest, ValuesBecomeCountsStepsAndLevels) {
    struct Case {
        const char* name;
        SystemActionKind kind;
        std::optional<std::string> argument;
        std::optional<double> value;
        std::vector<std::string> calls;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"space left clamps", SystemActionKind::spaceLeft, {}, 40, {"ui.space -1 16"}},
        {"space half a step", SystemActionKind::spaceLeft, {}, 0.5, {"ui.space -1 1"}},
        {"space default", SystemActionKind::spaceRight, {}, {}, {"ui.space 1 1"}},
        {"space not finite", SystemActionKind::spaceRight, {}, inf, {"ui.space 1 1"}},
        {"appswitch backward", SystemActionKind::appSwitch, {}, -0.1, {"ui.appswitch -1"}},
        {"appswitch default", SystemActionKind::appSwitch, {}, {}, {"ui.appswitch 1"}},
        {"volume up by the absolute value", SystemActionKind::volumeUp, {}, -0.2, {"audio.adjustVolume 0.2"}},
        {"volume up nan", SystemActionKind::volumeUp, {}, nan, {"audio.adjustVolume 0.0625"}},
        {"volume down default", SystemActionKind::volumeDown, {}, {}, {"audio.adjustVolume -0.0625"}},
        {"volume set 1 is full", SystemActionKind::volumeSet, {}, 1, {"audio.setVolume 1 none 1"}},
        {"volume set 1.5 percent", SystemActionKind::volumeSet, {}, 1.5, {"audio.setVolume 0.015 none 1"}},
        {"volume set 30 percent", SystemActionKind::volumeSet, {}, 30, {"audio.setVolume 0.3 none 1"}},
        {"volume set beyond 100", SystemActionKind::volumeSet, {}, 250, {"audio.setVolume 1 none 1"}},
        {"volume set negative", SystemActionKind::volumeSet, {}, -2, {"audio.setVolume 0 none 1"}},
        {"volume set default", SystemActionKind::volumeSet, {}, {}, {"audio.setVolume 0.5 none 1"}},
        {"volume set infinite", SystemActionKind::volumeSet, {}, inf, {"audio.setVolume 0.5 none 1"}},
        {"volume mute toggles", SystemActionKind::volumeMute, {}, {}, {"audio.toggleMute"}},
        {"key repeats clamp", SystemActionKind::keyCombo, "cmd+tab", 100, {"key cmd+tab 60"}},
        {"key repeats truncate", SystemActionKind::keyCombo, "cmd+tab", 2.9, {"key cmd+tab 2"}},
        {"key repeats at least one", SystemActionKind::keyCombo, "cmd+tab", -5, {"key cmd+tab 1"}},
        {"key repeats nan", SystemActionKind::keyCombo, "cmd+tab", nan, {"key cmd+tab 1"}},
        {"escape key", SystemActionKind::keyCombo, " Escape ", {}, {"key  Escape  1", "siri.restart"}},
        {"cam stop off", SystemActionKind::camStop, "OFF", {}, {"cam.disable"}},
        {"cam stop true", SystemActionKind::camStop, "true", {}, {"cam.disable"}},
        {"cam stop pause", SystemActionKind::camStop, "pause", {}, {"cam.pause"}},
        {"cam stop without argument", SystemActionKind::camStop, {}, {}, {"cam.pause"}},
        {"tile default", SystemActionKind::windowTile, {}, {}, {"ui.tile maximize"}},
        {"tile lower-cased", SystemActionKind::windowTile, "LEFT", {}, {"ui.tile left"}},
        {"paste", SystemActionKind::paste, {}, {}, {"paste"}},
        {"lock", SystemActionKind::lockScreen, {}, {}, {"power.lock"}},
        {"sleep", SystemActionKind::sleep, {}, {}, {"power.sleep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        const HTTPResponse response = run(c.kind, c.argument, c.value);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(json(response)["ok"], true) << json(response).dump();
        EXPECT_EQ(calls(), c.calls);
    }
}

TEST_F(SystemActionRunnerTest, RepliesCarryTheWordsOfEachAction) {
    EXPECT_EQ(json(run(SystemActionKind::camStop, "pause"))["message"], "stopped_session");
    EXPECT_EQ(json(run(SystemActionKind::camStop, "disable"))["message"], "disabled");
    EXPECT_EQ(json(run(SystemActionKind::micStop))["message"], "stopped");
    EXPECT_EQ(json(run(SystemActionKind::paste))["message"], "pasted");
    // A keystroke that cannot be posted keeps the word the phone reads, and says so.
    engine->canPaste.withLock([](bool& c) { c = false; });
    EXPECT_EQ(json(run(SystemActionKind::paste)),
              (nlohmann::json{{"ok", false}, {"message", "pasted"}, {"error", "unavailable"}}));
    EXPECT_EQ(json(run(SystemActionKind::shakeCursor))["message"], "640,400");
    EXPECT_EQ(json(run(SystemActionKind::lockScreen))["message"], "lock");
    EXPECT_EQ(json(run(SystemActionKind::stageManager))["message"], "stage_manager_on");

    const nlohmann::json volume = json(run(SystemActionKind::volumeSet, {}, 40));
    EXPECT_EQ(volume["ok"], true);
    EXPECT_DOUBLE_EQ(volume["volume"].get<double>(), 0.4);

    powerAnswer.withLock([](HostCallResult& r) { r = {false, "refused"}; });
    const nlohmann::json refused = json(run(SystemActionKind::sleep));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["message"], "sleep");
    EXPECT_EQ(refused["error"], "refused");

    for (auto [kind, error] : {std::pair{SystemActionKind::keyCombo, "missing key spec"},
                               std::pair{SystemActionKind::openApp, "missing app"}}) {
        for (const std::optional<std::string>& argument :
             {std::optional<std::string>(), std::optional<std::string>("")}) {
            log->clear();
            const HTTPResponse response = run(kind, argument);
            EXPECT_EQ(response.statusCode, 400);
            EXPECT_EQ(json(response)["error"], error);
            EXPECT_TRUE(calls().empty());
        }
    }
}

TEST_F(SystemActionRunnerTest, SiriStopsOpensAndReportsTheMicrophone) {
    nlohmann::json body = json(run(SystemActionKind::siri, "STOP"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"siri.stop 1", "mic.endSiri"}));
    EXPECT_EQ(body["message"], "siri_mic_stopped");

    log->clear();
    body = json(run(SystemActionKind::siri));
    EXPECT_EQ(calls(), (std::vector<std::string>{"mic.siri", "ui.siri", "siri.start"}));
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["message"], "siri_mic_ready");

    // A reloading driver still opens the assistant; a failed open releases nothing it did not take.
    bridges->siriMic.withLock([](BridgeResult& r) {
        r = {false, std::string("driver_reloading"), std::nullopt};
    });
    ui->forcedOutcome.withLock([](auto& o) { o = SystemActionOutcome{false, std::nullopt, "not-opened"}; });
    log->clear();
    body = json(run(SystemActionKind::siri, "start"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"mic.siri", "ui.siri"}));
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["message"], "siri_driver_reloading");
    EXPECT_EQ(body["error"], "not-opened");

    // The microphone was prepared but the assistant did not open: the preparation is undone.
    bridges->siriMic.withLock([](BridgeResult& r) {
        r = {true, std::string("siri_mic_ready"), std::nullopt};
    });
    log->clear();
    body = json(run(SystemActionKind::siri));
    EXPECT_EQ(calls(), (std::vector<std::string>{"mic.siri", "ui.siri", "mic.endSiri"}));

    bridges->siriMic.withLock([](BridgeResult& r) {
        r = {false, std::string("driver_missing"), std::nullopt};
    });
    EXPECT_EQ(json(run(SystemActionKind::siri))["message"], "siri_no_driver");
}

TEST_F(SystemActionRunnerTest, HidingTheNotificationPanelThatClosedSiriEndsItsSession) {
    ui->forcedOutcome.withLock([](auto& o) { o = SystemActionOutcome{true, "siri-closed", std::nullopt}; });
    run(SystemActionKind::notificationHide);
    EXPECT_EQ(calls(), (std::vector<std::string>{"ui.notif_hide", "siri.stop 1", "mic.endSiri"}));
}

// A microphone bridge that answers from a script and records what it was asked.
class ScriptedMicBridge final : public MicBridge {
  public:
    void ingestPCM(uint16_t, uint32_t, uint32_t, std::span<const uint8_t>) override {}
    bool isDemandingAudio() override { return false; }
    StatusSnapshot statusSnapshot() override { return status; }
    void endSiriMicIfIdle() override { calls.push_back("endSiri"); }
    void setOnStateChange(std::function<void(const StatusSnapshot&)>) override {}
    void setOnMicDemandChanged(std::function<void(bool)>) override {}
    void stop(bool restoreInput) override { calls.push_back(restoreInput ? "stop restore" : "stop"); }
    ServiceActionResult enableStandby() override {
        calls.push_back("standby");
        return {false, "driver_reloading", std::string("wait")};
    }
    ServiceActionResult startSiriMic() override {
        calls.push_back("siri");
        return {true, "siri_mic_ready", std::nullopt};
    }
    void installEmbeddedDriver(ServiceActionDone done) override {
        calls.push_back("install");
        done({true, "installed", std::nullopt});
    }

    StatusSnapshot status;
    std::vector<std::string> calls;
};

// The microphone's actions reach a microphone bridge and carry its words.
TEST_F(SystemActionRunnerTest, TheMicrophoneActionsReachAMicrophoneBridge) {
    auto mic = std::make_shared<ScriptedMicBridge>();
    mic->status.driverLoaded = true;
    mic->status.isStandbyEnabled = true;
    CommandContext wired = context();
    wired.bridges = makeStandInMediaBridges(mic);
    const auto reply = [&](SystemActionKind kind) {
        return json(executeSystemAction(wired, {kind, std::nullopt, std::nullopt}));
    };
    nlohmann::json body = reply(SystemActionKind::micStart);
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["message"], "driver_reloading");
    EXPECT_EQ(body["error"], "wait");
    body = reply(SystemActionKind::micStop);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["message"], "stopped");
    body = reply(SystemActionKind::micInstall);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["message"], "installed");
    body = reply(SystemActionKind::micStatus);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["message"], "standby");
    EXPECT_EQ(mic->calls, (std::vector<std::string>{"standby", "stop restore", "install"}));
}

// With only the stand-ins behind it, no action the host cannot carry out claims success.
TEST_F(SystemActionRunnerTest, EveryStandInAnswersUnsupported) {
    CommandContext standIns;
    standIns.engine = engine;
    standIns.audio = audio;
    standIns.frontApp = frontApp;
    standIns.systemInterface = makeUnsupportedSystemInterface();
    standIns.bridges = makeStandInMediaBridges(nullptr);
    // Served by the input engine and the audio service, which are real here.
    const std::vector<SystemActionKind> served = {
        SystemActionKind::shakeCursor, SystemActionKind::releaseAll, SystemActionKind::volumeUp,
        SystemActionKind::volumeDown,  SystemActionKind::volumeSet,  SystemActionKind::keyCombo,
        SystemActionKind::paste,
    };
    for (SystemActionKind kind : EnumInfo<SystemActionKind>::all) {
        if (std::find(served.begin(), served.end(), kind) != served.end()) continue;
        SCOPED_TRACE(std::string(rawValue(kind)));
        const HTTPResponse response = executeSystemAction(standIns, {kind, std::string("x"), 1});
        const nlohmann::json body = json(response);
        EXPECT_EQ(body["ok"], false);
        EXPECT_EQ(body["error"],
                  kind == SystemActionKind::stageManager ? "stage_manager_failed" : "unsupported");
    }
    for (const char* word : {"multitask", "minimize", "showdesktop", "stage", "space", "alttab", "close",
                             "minimize_win", "fullwin", "winbegin", "winact", "winresize", "winend", "ov"}) {
        SCOPED_TRACE(word);
        const nlohmann::json body = json(answerOf(standIns, request("GET", {{"c", word}})));
        EXPECT_EQ(body["ok"], false);
        EXPECT_TRUE(body["error"] == "unsupported" || body["error"] == "stage_manager_failed") << body.dump();
    }
}

TEST(KeySpecTest, EscapeAndTypingKeysAreRecognised) {
    EXPECT_TRUE(isEscapeKey(" ESC "));
    EXPECT_TRUE(isEscapeKey("escape"));
    EXPECT_FALSE(isEscapeKey("cmd+esc"));
    for (const char* typing : {"a", "Z", "shift+1", "space", "/", "shift+=", "ß"}) {
        EXPECT_TRUE(specTypesCharacter(typing)) << typing;
    }
    for (const char* shortcut : {"cmd+a", "ctrl+c", "option+e", "alt+shift+x", "tab", "return", "f5", "left",
                                 "delete", "", "cmd+ß"}) {
        EXPECT_FALSE(specTypesCharacter(shortcut)) << shortcut;
    }
}

}  // namespace
}  // namespace tavlin
