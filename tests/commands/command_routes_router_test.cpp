#include <gtest/gtest.h>

#include "TavlinMac/commands/command_context.h"
#include "TavlinMac/services/coordinator_services.h"
#include "tests/api/api_router_fixture.h"
#include "tests/commands/command_fixture.h"

namespace tavlin {
namespace {

// A camera bridge that answers with a fixed status and counts pauses.
class StatusCameraBridge final : public CameraBridge {
  public:
    bool isDemandingVideo() override { return false; }
    bool isStreamingVideo() override { return false; }
    StatusSnapshot refreshStatusSnapshot() override {
        return {true, true, false, true, false, false, false, 0};
    }
    void setOnStateChange(std::function<void(const StatusSnapshot&)>) override {}
    void setOnCamDemandChanged(std::function<void(bool)>) override {}
    void setOnPresentSetupGuide(std::function<void()>) override {}
    void activateBundledExtensionIfNeeded() override {}
    void pauseForCurrentDemand() override { ++pauses; }
    std::atomic<int> pauses{0};
};

class CommandRoutesRouterTest : public ApiRouterTest {
  protected:
    static HttpRouteRequest queryRequest(std::string method, std::string path, QueryItems query) {
        HttpRouteRequest r = request(std::move(method), std::move(path));
        r.head.queryItems = std::move(query);
        return r;
    }

    void install(std::shared_ptr<const CommandContext> context) {
        ApiRouter::Services services = routerServices();
        addCommandRoutes(services, std::move(context), [](std::function<void()> work) { work(); });
        router = std::make_shared<ApiRouter>(std::move(services));
    }
};

TEST_F(CommandRoutesRouterTest, RoutesReachTheCommandHandlers) {
    auto context = std::make_shared<CommandContext>();
    context->engine = std::make_shared<RecordingCommandEngine>(fakes.log);
    context->systemInterface = makeUnsupportedSystemInterface();
    context->bridges = makeStandInMediaBridges(fakes.wirelessMicService);
    context->audio = fakes.systemAudioPowerService;
    context->brightness = fakes.displayBrightnessService;
    context->frontApp = fakes.frontAppMonitor;
    context->hooks.activeDisplays = [] {
        return std::vector<ScreenInfo>{{9, 0, "screen", 1280, 800, 0, 0, 1, true}};
    };
    install(context);

    fakes.log->clear();
    HTTPResponse response = route(queryRequest("GET", "/api/v2/cmd", {{"c", "move"}, {"dx", "3"}}));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{"move none 1 3 0"});

    response = route(queryRequest("POST", "/api/v2/vol", {{"v", "50"}}));
    EXPECT_DOUBLE_EQ(bodyJSON(response)["volume"].get<double>(), 0.5);

    response = route(queryRequest("GET", "/api/v2/displays", {}));
    EXPECT_EQ(bodyJSON(response)["screens"][0]["display_id"], 9);

    // The microphone's status comes from its service even while its other actions are stand-ins.
    response = route(queryRequest("GET", "/api/v2/cmd", {{"c", "mic_status"}}));
    EXPECT_EQ(bodyJSON(response)["message"],
              std::string(fakes.wirelessMicService->statusSnapshot().statusCode()));
    response = route(queryRequest("GET", "/api/v2/cmd", {{"c", "mic_start"}}));
    EXPECT_EQ(bodyJSON(response)["ok"], false);
}

TEST_F(CommandRoutesRouterTest, WithoutTheInputEngineTheCommandRouteStaysUnavailable) {
    // The fixture's engine is not the program's input engine.
    install(makeCommandContext(server, nullptr));
    EXPECT_EQ(route(queryRequest("GET", "/api/v2/cmd", {{"c", "move"}})).statusCode, 500);
    EXPECT_EQ(route(queryRequest("GET", "/api/v2/displays", {})).statusCode, 500);
    const HTTPResponse volume = route(queryRequest("GET", "/api/v2/vol", {}));
    EXPECT_EQ(volume.statusCode, 200);
    EXPECT_EQ(bodyJSON(volume)["ok"], true);
    // No power service is wired yet: nothing claims the screen was locked.
    EXPECT_EQ(bodyJSON(route(queryRequest("POST", "/api/v2/power", {{"a", "lock"}})))["ok"], false);
}

TEST_F(CommandRoutesRouterTest, TheCameraWordsGoToTheCameraBridgeOfTheServer) {
    auto services = fakes.services();
    auto camera = std::make_shared<StatusCameraBridge>();
    services.wirelessCameraService = camera;
    auto cameraServer = NetworkServer::create(services, uploads.path());
    const auto context = makeCommandContext(cameraServer, nullptr);
    EXPECT_EQ(context->bridges->camStatus(), (BridgeResult{true, std::string("standby"), std::nullopt}));
    EXPECT_TRUE(context->bridges->camPauseForCurrentDemand().ok);
    EXPECT_EQ(camera->pauses.load(), 1);
    // The microphone's actions stay the stand-in's.
    EXPECT_EQ(context->bridges->micInstall(), BridgeResult::unsupported());
}

}  // namespace
}  // namespace tavlin
