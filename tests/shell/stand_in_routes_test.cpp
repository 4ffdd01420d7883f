// The program's stand-ins for the services not built yet, through the routes the phone calls: a
// route over a stand-in never reports success.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/clipboard_routes.h"
#include "TavlinMac/api/control_routes.h"
#include "TavlinMac/api/feature_routes.h"
#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/api/shot_routes.h"
#include "TavlinMac/shell/unavailable_services.h"

namespace tavlin {
namespace {

HttpRouteRequest post(const std::string& body) {
    HttpRouteRequest request;
    request.head.method = "POST";
    request.body.assign(body.begin(), body.end());
    return request;
}

nlohmann::json replyOf(const HTTPResponse& response) {
    return nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
}

class StandInRoutesTest : public ::testing::Test {
  protected:
    StandInRoutesTest() { UnavailableServerServices::fill(services, {}); }
    NetworkServer::Services services;
};

TEST_F(StandInRoutesTest, SensorySwitchesOfStandInsAreUnavailable) {
    FeatureContext features;
    features.terrain = services.cursorTerrainObserver;
    features.aura = services.ambientAudioAuraService;
    features.presenter = services.stagePresenterService;
    const HTTPResponse response = handleSensoryConfig(
        features, post(R"({"terrainEnabled":true,"audioAuraEnabled":true,"presenterEnabled":true})"));
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(replyOf(response), (nlohmann::json{{"ok", false}, {"error", "unavailable"}}));
}

TEST_F(StandInRoutesTest, TheSelectionFrameAndTheClipboardAreUnavailable) {
    SharingContext sharing;
    sharing.selectionFrame = services.selectionFrameOverlay;
    sharing.clipboard = services.clipboardService;
    sharing.capture = services.screenCaptureService;
    std::optional<HTTPResponse> frame;
    handleShotFrame(sharing, post(R"({"x":0.1,"y":0.1,"w":0.5,"h":0.5})"),
                    HttpResponder([&](HTTPResponse r) { frame = std::move(r); }));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->statusCode, 500);
    EXPECT_EQ(replyOf(*frame)["error"], "unavailable");

    const nlohmann::json clip = replyOf(handleClipboardMetadata(sharing));
    EXPECT_EQ(clip["ok"], false);
    EXPECT_EQ(clip["kind"], "empty");
    EXPECT_EQ(clip["error"], "unavailable");
}

TEST_F(StandInRoutesTest, TheMixerMovesNoStandIn) {
    CommandContext command;
    command.audio = services.systemAudioPowerService;
    command.brightness = services.displayBrightnessService;
    for (const std::string body : {R"({"rail":"brightness","deltaSteps":2})", R"({"rail":"volume","scalar":0.4})",
                                   R"({"rail":"volume","deltaSteps":-1})"}) {
        SCOPED_TRACE(body);
        const HTTPResponse response = handleMixerControl(command, post(body));
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(replyOf(response)["ok"], false);
        EXPECT_EQ(replyOf(response)["error"], "unavailable");
    }
}

}  // namespace
}  // namespace tavlin
