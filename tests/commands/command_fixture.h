#pragma once

// Recording doubles of everything the command words, the system actions and the control routes call,
// and a way to run one request and read its answer. Calls are logged as short lines in one log
// ("move none 1 3 0", "audio.adjustVolume 0.1", "ui.tile maximize"), so a test compares what ran.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/commands/system_action_runner.h"
#include "TavlinMac/services/command_services.h"
#include "TavlinMac/system_controls/control_routes.h"
#include "base/guarded.h"
#include "tests/support/fake_network_services.h"

namespace tavlin {

inline std::string shortNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

class RecordingCommandEngine final : public CommandEngine {
  public:
    explicit RecordingCommandEngine(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}

    Guarded<SessionSecurityState> security;
    Guarded<EditableCheckResult> editable;
    // Whether a paste keystroke can be posted.
    Guarded<bool> canPaste{true};
    // The phone each text was typed for, in order; kept out of the log the word tables compare.
    Guarded<std::vector<std::string>> textSenders;

    SessionSecurityState sessionSecurityState() override { return security.snapshot(); }
    void moveRelative(std::optional<double> gain, int samples, double dx, double dy) override {
        log_->record("move " + (gain ? shortNumber(*gain) : std::string("none")) + " " +
                     std::to_string(samples) + " " + shortNumber(dx) + " " + shortNumber(dy));
    }
    void gotoXY(bool emitMove, double x, double y) override {
        log_->record("goto " + std::to_string(emitMove) + " " + shortNumber(x) + " " + shortNumber(y));
    }
    void scroll(double dx, double dy) override {
        log_->record("scroll " + shortNumber(dx) + " " + shortNumber(dy));
    }
    void mediaScrub(CVMediaScrubPhase phase, double deltaX, double precision) override {
        log_->record("scrub " + std::to_string(static_cast<int>(phase)) + " " + shortNumber(deltaX) + " " +
                     shortNumber(precision));
    }
    void zoom(int steps) override { log_->record("zoom " + std::to_string(steps)); }
    void click(EngineMouseButton button, int count, std::optional<int> clickState) override {
        log_->record("click " + std::string(rawValue(button)) + " " + std::to_string(count) + " " +
                     (clickState ? std::to_string(*clickState) : std::string("none")));
    }
    void buttonDown(EngineMouseButton button) override {
        log_->record("down " + std::string(rawValue(button)));
    }
    void buttonUp(EngineMouseButton button) override { log_->record("up " + std::string(rawValue(button))); }
    void keyCombo(const std::string& spec, int repeatCount) override {
        log_->record("key " + spec + " " + std::to_string(repeatCount));
    }
    void keyComboSync(const std::string& spec, int repeatCount) override {
        log_->record("keySync " + spec + " " + std::to_string(repeatCount));
    }
    bool paste() override {
        log_->record("paste");
        return canPaste.snapshot();
    }
    void typeText(const std::string& text) override { log_->record("typeText " + text); }
    void typeDelta(int backspaces, const std::string& text, bool pressReturn) override {
        log_->record("typeDelta " + std::to_string(backspaces) + " [" + text + "] " +
                     std::to_string(pressReturn));
    }
    void typeText(const std::string& text, const std::string& senderID) override {
        noteSender(senderID);
        typeText(text);
    }
    void typeDelta(int backspaces, const std::string& text, bool pressReturn,
                   const std::string& senderID) override {
        noteSender(senderID);
        typeDelta(backspaces, text, pressReturn);
    }
    void releaseAll() override { log_->record("releaseAll"); }
    ShakeResult shakeCursor() override {
        log_->record("shake");
        return {false, 640, 400};
    }
    void editableAt(bool useCache, std::function<void(EditableCheckResult)> completion) override {
        log_->record("editable " + std::to_string(useCache));
        completion(editable.snapshot());
    }

  private:
    void noteSender(const std::string& senderID) {
        textSenders.withLock([&](std::vector<std::string>& senders) { senders.push_back(senderID); });
    }

    std::shared_ptr<FakeCallLog> log_;
};

// Every action succeeds with its own name as `did` unless a test sets an outcome for all of them.
class RecordingSystemInterface final : public SystemInterfaceActions {
  public:
    explicit RecordingSystemInterface(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}

    Guarded<std::optional<SystemActionOutcome>> forcedOutcome;

    SystemActionOutcome missionControl() override { return act("mission"); }
    SystemActionOutcome appExpose() override { return act("appexpose"); }
    SystemActionOutcome showDesktop() override { return act("desktop"); }
    SystemActionOutcome openApps() override { return act("apps"); }
    std::optional<bool> toggleStageManager() override {
        log_->record("ui.stage");
        return true;
    }
    SystemActionOutcome controlCenter() override { return act("controlcenter"); }
    SystemActionOutcome notificationCenterShow() override { return act("notif_show"); }
    SystemActionOutcome notificationCenterHide() override { return act("notif_hide"); }
    SystemActionOutcome openSiri() override { return act("siri"); }
    SystemActionOutcome switchSpace(int direction, int steps) override {
        return act("space " + std::to_string(direction) + " " + std::to_string(steps));
    }
    SystemActionOutcome appSwitch(int direction) override {
        return act("appswitch " + std::to_string(direction));
    }
    SystemActionOutcome windowTile(const std::string& mode) override { return act("tile " + mode); }
    SystemActionOutcome windowControl(WindowControlAction action) override {
        return act("window " + std::string(rawValue(action)));
    }
    SystemActionOutcome closeAllVisibleWindows() override { return act("closeall"); }
    WindowGrabOutcome winBegin() override {
        log_->record("ui.winbegin");
        return {true, true, false, 800, 600, std::nullopt, 0, 900, false};
    }
    SystemActionOutcome winDrag(double dx, double dy, double scale) override {
        return act("windrag " + shortNumber(dx) + " " + shortNumber(dy) + " " + shortNumber(scale));
    }
    SystemActionOutcome winResize(double dw, double dh) override {
        return act("winresize " + shortNumber(dw) + " " + shortNumber(dh));
    }
    SystemActionOutcome winEnd() override { return act("winend"); }
    std::optional<int> missionControlOverlayState() override { return 2; }

  private:
    SystemActionOutcome act(const std::string& name) {
        log_->record("ui." + name);
        if (auto forced = forcedOutcome.snapshot()) return *forced;
        return {true, name, std::nullopt};
    }

    std::shared_ptr<FakeCallLog> log_;
};

class RecordingBridges final : public MediaBridgeControl {
  public:
    explicit RecordingBridges(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}

    Guarded<BridgeResult> siriMic{BridgeResult{true, std::string("siri_mic_ready"), std::nullopt}};

    BridgeResult micEnableStandby() override { return act("mic.standby", "standby"); }
    BridgeResult micStop() override { return act("mic.stop", "stopped"); }
    BridgeResult micStatus() override { return act("mic.status", "ready"); }
    BridgeResult micInstall() override { return act("mic.install", "installed"); }
    BridgeResult micStartSiri() override {
        log_->record("mic.siri");
        return siriMic.snapshot();
    }
    void micEndSiriIfIdle() override { log_->record("mic.endSiri"); }
    bool micDriverNeedsUpdate() override { return false; }
    BridgeResult camEnableStandby() override { return act("cam.standby", "standby"); }
    BridgeResult camSetUserDisabled() override { return act("cam.disable", "disabled"); }
    BridgeResult camPauseForCurrentDemand() override { return act("cam.pause", "paused"); }
    BridgeResult camStatus() override { return act("cam.status", "ready"); }
    BridgeResult camInstall() override { return act("cam.install", "installed"); }

  private:
    BridgeResult act(const std::string& line, const std::string& message) {
        log_->record(line);
        return {true, message, std::nullopt};
    }

    std::shared_ptr<FakeCallLog> log_;
};

// A request to the command route, and the route's answer to it (a failure when none came).
inline HttpRouteRequest commandRequest(std::string method, QueryItems query, std::string body = {}) {
    HttpRouteRequest r;
    r.head.method = std::move(method);
    r.head.queryItems = std::move(query);
    r.body.assign(body.begin(), body.end());
    return r;
}

inline HTTPResponse commandAnswer(const CommandContext& c, const HttpRouteRequest& r) {
    std::optional<HTTPResponse> answer;
    handleCommand(c, r, HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(HTTPResponse{});
}

class CommandTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeCallLog> log = std::make_shared<FakeCallLog>();
    std::shared_ptr<RecordingCommandEngine> engine = std::make_shared<RecordingCommandEngine>(log);
    std::shared_ptr<RecordingSystemInterface> ui = std::make_shared<RecordingSystemInterface>(log);
    std::shared_ptr<RecordingBridges> bridges = std::make_shared<RecordingBridges>(log);
    std::shared_ptr<FakeSystemAudioPowerService> audio = std::make_shared<FakeSystemAudioPowerService>(log);
    std::shared_ptr<FakeDisplayBrightnessService> brightness =
        std::make_shared<FakeDisplayBrightnessService>(log);
    std::shared_ptr<FakeFrontAppMonitor> frontApp = std::make_shared<FakeFrontAppMonitor>(log);
    Guarded<HostCallResult> powerAnswer{HostCallResult{true, std::nullopt}};

    CommandContext context() {
        CommandContext c;
        c.engine = engine;
        c.systemInterface = ui;
        c.bridges = bridges;
        c.audio = audio;
        c.brightness = brightness;
        c.frontApp = frontApp;
        c.hooks.performPower = [this](PowerActionKind kind) {
            log->record(kind == PowerActionKind::lock ? "power.lock" : "power.sleep");
            return powerAnswer.snapshot();
        };
        c.hooks.toggleMute = [this] {
            log->record("audio.toggleMute");
            return SystemVolumeResult{audio->volumeState(), std::nullopt};
        };
        c.hooks.startSiriMonitor = [this] { log->record("siri.start"); };
        c.hooks.stopSiriMonitor = [this](bool broadcast) {
            log->record("siri.stop " + std::to_string(broadcast));
        };
        c.hooks.restartSiriMonitor = [this] { log->record("siri.restart"); };
        return c;
    }

    static HttpRouteRequest request(std::string method, QueryItems query, std::string body = {}) {
        return commandRequest(std::move(method), std::move(query), std::move(body));
    }

    static HTTPResponse answerOf(const CommandContext& c, const HttpRouteRequest& r) {
        return commandAnswer(c, r);
    }

    HTTPResponse command(QueryItems query, std::string method = "GET", std::string body = {}) {
        return answerOf(context(), request(std::move(method), std::move(query), std::move(body)));
    }

    static nlohmann::json json(const HTTPResponse& response) {
        return nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    }

    // The logged calls, without the front application's reads.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (std::string& line : log->lines()) {
            if (line != "front.current") out.push_back(std::move(line));
        }
        return out;
    }
};

}  // namespace tavlin
