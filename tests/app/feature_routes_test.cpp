#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/media/speaker/speaker_route.h"
#include "TavlinMac/overlays/eyedropper_route.h"
#include "TavlinMac/overlays/shield_route.h"
#include "TavlinMac/probes/sensory_route.h"
#include "TavlinMac/windows/window_routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/api/api_router_fixture.h"

namespace tavlin {
namespace {

// The calls these routes add to the services, on the fixture's shared log.
class RecordingAura final : public AmbientAudioAuraService {
  public:
    explicit RecordingAura(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}
    void setHasConnectedClients(bool) override {}
    void setOnAuraUpdate(AuraUpdate) override {}
    void stop() override {}
    void setEnabled(bool enabled) override { log_->record("aura.enabled " + std::to_string(enabled)); }

  private:
    std::shared_ptr<FakeCallLog> log_;
};

class RecordingEyedropper final : public EyedropperService {
  public:
    explicit RecordingEyedropper(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}
    void setOnColorUpdate(ColorUpdate) override {}
    void stop(bool notify) override { log_->record("eyedropper.stop notify=" + std::to_string(notify)); }
    EyedropperActionResponse start() override {
        log_->record("eyedropper.start");
        return {true, "#10A0FF", 16, 160, 255, true, std::nullopt};
    }
    EyedropperActionResponse commit() override {
        log_->record("eyedropper.commit");
        return {false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "no colour"};
    }

  private:
    std::shared_ptr<FakeCallLog> log_;
};

class RecordingPeekEngine final : public InjectionEngineInterface {
  public:
    explicit RecordingPeekEngine(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}
    void handlePacket(const CVPacket&) override {}
    void mediaScrub(CVMediaScrubPhase, MediaScrubCompletion, double, double) override {}
    SessionSecurityState sessionSecurityState() override { return {}; }
    void releaseAll() override {}
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot&, bool) override { return {}; }
    void isSiriOrNotificationPanelVisible(std::function<void(bool)>) override {}
    bool windowPeek(const std::string& action, const std::optional<std::string>& windowID) override {
        log_->record("peek " + action + " " + windowID.value_or("none"));
        return true;
    }

  private:
    std::shared_ptr<FakeCallLog> log_;
};

// A stream that starts when asked unless `refuseStart` is set.
class RecordingSpeaker final : public WirelessSpeakerService {
  public:
    explicit RecordingSpeaker(std::shared_ptr<FakeCallLog> log) : log_(std::move(log)) {}
    Guarded<bool> active{false};
    Guarded<bool> refuseStart{false};

    void setOnAudioFrame(AudioFrame) override {}
    bool isActive() override { return active.snapshot(); }
    void noteClientActivity() override { log_->record("speaker.noteClientActivity"); }
    void applyControl(const std::string&, bool, bool, uint8_t) override {}
    void handleClientDisconnected(const std::string&) override {}
    void stop(StopReason) override {
        log_->record("speaker.stop");
        active.withLock([](bool& a) { a = false; });
    }
    StatusSnapshot statusSnapshot() override {
        log_->record("speaker.status");
        return {isActive(), false, 48000, 2, true, false, std::nullopt};
    }
    StatusSnapshot statusSnapshotCheckingPermission() override {
        log_->record("speaker.statusChecked");
        return {isActive(), false, 48000, 2, true, false, std::nullopt};
    }
    StatusSnapshot startAsync(bool muteHost, const std::string&) override {
        log_->record("speaker.start mute=" + std::to_string(muteHost));
        if (refuseStart.snapshot()) return {false, muteHost, 48000, 2, true, true, "permission"};
        active.withLock([](bool& a) { a = true; });
        return {true, muteHost, 48000, 2, true, false, std::nullopt};
    }

  private:
    std::shared_ptr<FakeCallLog> log_;
};

class FeatureRoutesTest : public ApiRouterTest {
  protected:
    std::shared_ptr<RecordingAura> aura = std::make_shared<RecordingAura>(fakes.log);
    std::shared_ptr<RecordingEyedropper> eyedropper = std::make_shared<RecordingEyedropper>(fakes.log);
    std::shared_ptr<RecordingPeekEngine> engine = std::make_shared<RecordingPeekEngine>(fakes.log);
    std::shared_ptr<RecordingSpeaker> speaker = std::make_shared<RecordingSpeaker>(fakes.log);
    // Main-thread tasks wait here until the test runs them.
    std::vector<std::function<void()>> mainTasks;
    bool captureGranted = true;

    // The program's context for the fixture's server, with the recording services in place of the
    // server's stand-ins.
    FeatureContext context() {
        FeatureContext c = *makeFeatureContext(server);
        c.aura = aura;
        c.eyedropper = eyedropper;
        c.engine = engine;
        c.speaker = speaker;
        c.mainActor = [this](std::function<void()> task) { mainTasks.push_back(std::move(task)); };
        c.screenCaptureGranted = [this] { return captureGranted; };
        return c;
    }

    // The server's own services: what the program runs with until the real ones exist.
    std::shared_ptr<const FeatureContext> standInContext() { return makeFeatureContext(server); }

    static HttpRouteRequest post(std::string_view body, std::optional<std::string> deviceID = std::nullopt) {
        HttpRouteRequest r = request("POST", "/", body);
        r.deviceID = std::move(deviceID);
        return r;
    }

    std::optional<std::string> speakerDevice() {
        return server->withStateForTesting(
            [](NetworkServer::ServerState& s) { return s.wirelessSpeakerDeviceID; });
    }
};

void expectError(const HTTPResponse& response, int status, const std::string& error) {
    EXPECT_EQ(response.statusCode, status);
    const nlohmann::json body = bodyJSON(response);
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["error"], error);
}

const std::vector<std::string> undecodableBodies = {"", "not json", "[]", "{\"active\":\"yes\"}", "{}"};

TEST_F(FeatureRoutesTest, SensoryConfigSwitchesTheThreeFeaturesInOrder) {
    fakes.log->clear();
    const HTTPResponse response = handleSensoryConfig(
        context(), post(R"({"terrainEnabled":true,"audioAuraEnabled":false,"presenterEnabled":true})"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({"ok":true})"));
    EXPECT_EQ(fakes.log->lines(),
              (std::vector<std::string>{"cursor.enabled 1", "aura.enabled 0", "presenter.enabled 1"}));

    for (const std::string& body : undecodableBodies) {
        SCOPED_TRACE(body);
        fakes.log->clear();
        expectError(handleSensoryConfig(context(), post(body)), 400, "invalid sensory config");
        EXPECT_TRUE(fakes.log->lines().empty());
    }
}

// The aura and the presenter as the program has them before they are built.
class StandInAura final : public AmbientAudioAuraService {
  public:
    void setHasConnectedClients(bool) override {}
    void setOnAuraUpdate(AuraUpdate) override {}
    void stop() override {}
    bool available() const override { return false; }
};

class StandInPresenter final : public StagePresenterService {
  public:
    void setOnStateChange(StateChange) override {}
    void setEnabled(bool) override {}
    void frontApplicationChanged(const FrontAppSnapshot&) override {}
    bool available() const override { return false; }
};

// A switch that did nothing is not reported as done; the terrain, which is there, is still switched.
TEST_F(FeatureRoutesTest, SensoryConfigWithStandInsIsUnavailableButSwitchesTheTerrain) {
    struct Case {
        const char* name;
        bool auraStandIn;
        bool presenterStandIn;
    } cases[] = {{"aura", true, false}, {"presenter", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureContext standIns = context();
        if (c.auraStandIn) standIns.aura = std::make_shared<StandInAura>();
        if (c.presenterStandIn) standIns.presenter = std::make_shared<StandInPresenter>();
        fakes.log->clear();
        expectError(handleSensoryConfig(
                        standIns, post(R"({"terrainEnabled":false,"audioAuraEnabled":true,"presenterEnabled":true})")),
                    500, "unavailable");
        EXPECT_EQ(fakes.log->lines().front(), "cursor.enabled 0");
    }
}

TEST_F(FeatureRoutesTest, ShieldAnswersOnlyAfterTheMainThreadShowedOrHidIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"active":true,"muteAudio":true})", "shield.show mute=1"},
        {R"({"active":true,"muteAudio":false})", "shield.show mute=0"},
        {R"({"active":false,"muteAudio":true})", "shield.hide"},
    };
    for (const auto& [body, call] : cases) {
        SCOPED_TRACE(body);
        fakes.log->clear();
        mainTasks.clear();
        std::optional<HTTPResponse> answer;
        handleShield(context(), post(body), HttpResponder([&](HTTPResponse r) { answer = std::move(r); }));
        EXPECT_FALSE(answer);
        EXPECT_TRUE(fakes.log->lines().empty());
        ASSERT_EQ(mainTasks.size(), 1u);
        mainTasks.front()();
        EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{call});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusCode, 200);
        EXPECT_EQ(bodyJSON(*answer)["ok"], true);
    }

    for (const std::string& body : {std::string("nope"), std::string(R"({"active":true})")}) {
        mainTasks.clear();
        std::optional<HTTPResponse> answer;
        handleShield(context(), post(body), HttpResponder([&](HTTPResponse r) { answer = std::move(r); }));
        ASSERT_TRUE(answer);
        expectError(*answer, 400, "invalid shield request");
        EXPECT_TRUE(mainTasks.empty());
    }
}

TEST_F(FeatureRoutesTest, EyedropperActions) {
    struct Case {
        std::string body;
        int status;
        std::string reply;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {R"({"action":"START"})", 200,
         R"({"ok":true,"hex":"#10A0FF","r":16,"g":160,"b":255,"screenRecordingGranted":true})",
         {"eyedropper.start"}},
        {R"({"action":"commit"})", 200, R"({"ok":false,"screenRecordingGranted":false,"error":"no colour"})",
         {"eyedropper.commit"}},
        {R"({"action":"Stop"})", 200, R"({"ok":true,"screenRecordingGranted":false})",
         {"eyedropper.stop notify=1"}},
        {R"({"action":"pick"})", 400,
         R"({"ok":false,"screenRecordingGranted":true,"error":"unknown eyedropper action"})", {}},
        {R"({"action":1})", 400,
         R"({"ok":false,"screenRecordingGranted":true,"error":"invalid eyedropper request"})", {}},
        {"", 400, R"({"ok":false,"screenRecordingGranted":true,"error":"invalid eyedropper request"})", {}},
    };
    // Stopping reports the capture access as the platform answers it.
    captureGranted = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fakes.log->clear();
        const HTTPResponse response = handleEyedropper(context(), post(c.body));
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(c.reply));
        EXPECT_EQ(fakes.log->lines(), c.calls);
    }
}

TEST_F(FeatureRoutesTest, WindowPeekQueuesTheStep) {
    fakes.log->clear();
    HTTPResponse response = handleWindowPeek(context(), post(R"({"action":"switch","windowID":"0x3a00007"})"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response)["ok"], true);
    response = handleWindowPeek(context(), post(R"({"action":"end"})"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(fakes.log->lines(), (std::vector<std::string>{"peek switch 0x3a00007", "peek end none"}));

    fakes.log->clear();
    for (const std::string body : {"", "{}", R"({"action":"begin","windowID":7})"}) {
        SCOPED_TRACE(body);
        expectError(handleWindowPeek(context(), post(body)), 400, "invalid window peek request");
    }
    EXPECT_TRUE(fakes.log->lines().empty());
}

TEST_F(FeatureRoutesTest, SpeakerGetRenewsTheLeaseOnlyWhileStreaming) {
    fakes.log->clear();
    HTTPResponse response = handleSpeakerControl(context(), request("GET", "/"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({"ok":true,"active":false,"mute_host":false,
        "sample_rate":48000,"channels":2,"supported":true,"permission_required":false})"));
    EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{"speaker.statusChecked"});

    speaker->active.withLock([](bool& a) { a = true; });
    fakes.log->clear();
    response = handleSpeakerControl(context(), request("GET", "/"));
    EXPECT_EQ(bodyJSON(response)["active"], true);
    EXPECT_EQ(fakes.log->lines(),
              (std::vector<std::string>{"speaker.statusChecked", "speaker.noteClientActivity"}));
}

TEST_F(FeatureRoutesTest, SpeakerStartRecordsThePhoneAndStopForgetsOnlyIt) {
    HTTPResponse response = handleSpeakerControl(context(), post(R"({"active":true,"mute_host":true})", "phone-a"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response)["ok"], true);
    EXPECT_EQ(bodyJSON(response)["mute_host"], true);
    EXPECT_EQ(speakerDevice(), "phone-a");

    // Another phone turning the speaker off stops the stream but leaves the first phone's record.
    fakes.log->clear();
    response = handleSpeakerControl(context(), post(R"({"active":false})", "phone-b"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response)["ok"], true);
    EXPECT_EQ(bodyJSON(response)["active"], false);
    EXPECT_EQ(fakes.log->lines(), (std::vector<std::string>{"speaker.stop", "speaker.status"}));
    EXPECT_EQ(speakerDevice(), "phone-a");

    handleSpeakerControl(context(), post(R"({"active":false})", "phone-a"));
    EXPECT_EQ(speakerDevice(), std::nullopt);

    // Without a device (or with an empty one) nothing is recorded, and stopping forgets any phone.
    handleSpeakerControl(context(), post(R"({"active":true})", "phone-a"));
    handleSpeakerControl(context(), post(R"({"active":true})", ""));
    EXPECT_EQ(speakerDevice(), "phone-a");
    handleSpeakerControl(context(), post(R"({"active":false})"));
    EXPECT_EQ(speakerDevice(), std::nullopt);
}

TEST_F(FeatureRoutesTest, SpeakerFailuresAnswerTheSnapshot) {
    speaker->refuseStart.withLock([](bool& r) { r = true; });
    HTTPResponse response = handleSpeakerControl(context(), post(R"({"active":true})", "phone-a"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response)["ok"], false);
    EXPECT_EQ(bodyJSON(response)["permission_required"], true);
    EXPECT_EQ(bodyJSON(response)["error"], "permission");

    for (const std::string body : {"", "{}", R"({"active":"on"})"}) {
        SCOPED_TRACE(body);
        fakes.log->clear();
        response = handleSpeakerControl(context(), post(body));
        expectError(response, 400, "invalid speaker request");
        EXPECT_EQ(bodyJSON(response)["sample_rate"], 48000);
        EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{"speaker.statusChecked"});
    }
}

TEST_F(FeatureRoutesTest, StandInServicesNeverReportSuccess) {
    const std::shared_ptr<const FeatureContext> standIn = standInContext();

    const HTTPResponse start = handleEyedropper(*standIn, post(R"({"action":"start"})"));
    EXPECT_EQ(start.statusCode, 200);
    EXPECT_EQ(bodyJSON(start)["ok"], false);
    EXPECT_EQ(bodyJSON(start)["error"], "unsupported");
    EXPECT_EQ(bodyJSON(handleEyedropper(*standIn, post(R"({"action":"commit"})")))["ok"], false);

    expectError(handleWindowPeek(*standIn, post(R"({"action":"begin"})")), 500, "unavailable");

    // A phone must not believe its screens are hidden when nothing covers them.
    class NoCover final : public PrivacyShieldOverlay {
        void show(bool) override {}
        void hide() override {}
        bool canCover() const override { return false; }
    };
    FeatureContext uncovered = *standIn;
    uncovered.shield = std::make_shared<NoCover>();
    std::optional<HTTPResponse> shield;
    handleShield(uncovered, post(R"({"active":true,"muteAudio":false})"),
                 HttpResponder([&](HTTPResponse r) { shield = std::move(r); }));
    ASSERT_TRUE(shield);
    expectError(*shield, 500, "unavailable");

    const HTTPResponse speakerOn = handleSpeakerControl(*standIn, post(R"({"active":true})", "phone-a"));
    EXPECT_EQ(speakerOn.statusCode, 200);
    EXPECT_EQ(bodyJSON(speakerOn)["ok"], false);
    EXPECT_EQ(bodyJSON(speakerOn)["active"], false);
    EXPECT_EQ(bodyJSON(speakerOn)["supported"], false);
}

TEST_F(FeatureRoutesTest, RoutesAreServedThroughTheRouter) {
    ApiRouter::Services services = routerServices();
    addFeatureRoutes(services, std::make_shared<const FeatureContext>(context()),
                     [](std::function<void()> work) { work(); });
    router = std::make_shared<ApiRouter>(std::move(services));
    pairDevice("phone-a");

    HttpRouteRequest peek = signedRequest("POST", "/api/v2/window/peek", "phone-a");
    peek.body = bytesOf(R"({"action":"begin"})");
    fakes.log->clear();
    EXPECT_EQ(route(std::move(peek)).statusCode, 200);
    EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{"peek begin none"});

    HttpRouteRequest sensory = signedRequest("POST", "/api/v2/sensory/config", "phone-a");
    sensory.body = bytesOf("{}");
    expectError(route(std::move(sensory)), 400, "invalid sensory config");

    // Without services the routes keep the router's own answer.
    ApiRouter::Services bare = routerServices();
    addFeatureRoutes(bare, std::make_shared<const FeatureContext>(), [](std::function<void()> work) { work(); });
    router = std::make_shared<ApiRouter>(std::move(bare));
    expectError(route(signedRequest("GET", "/api/v2/speaker", "phone-a")), 500, "unavailable");
}

}  // namespace
}  // namespace tavlin
