// Ping and status: what an unsigned, a local-token and a signed request each learn, in every session
// mode, and the server's proof of the device secret.
#include <gtest/gtest.h>

#include "TavlinMac/api/ping_status_route.h"
#include "kit/host_platform.h"
#include "kit/request_signature.h"
#include "tests/api/api_router_fixture.h"
#include "tests/support/fake_usb_network.h"

namespace tavlin {
namespace {

class PingStatusTest : public ApiRouterTest {
  protected:
    void SetUp() override {
        ApiRouterTest::SetUp();
        fakes.frontAppMonitor->setSnapshot({"org.example.editor", "Editor", 4242, "notes.txt"});
        fakes.systemAudioPowerService->setComputerName("Studio");
        fakes.wirelessMicService->setStatus({.driverLoaded = true, .isStandbyEnabled = true});
    }

    HttpRouteRequest localRequest(const std::string& token, bool loopback = true) {
        HttpRouteRequest r = request("GET", "/api/v2/ping");
        r.isLoopback = loopback;
        r.head.headers["x-cv-local-token"] = token;
        return r;
    }
};

TEST_F(PingStatusTest, WhoAsksDecidesWhatIsAnswered) {
    struct Case {
        std::string name;
        HttpRouteRequest request;
        bool trusted;
    };
    const std::string token = server->localLoopbackToken();
    HttpRouteRequest remote = request("GET", "/api/v2/ping");
    remote.transport = CVTransportKind::relay;
    HttpRouteRequest wrongLength = localRequest(token.substr(1));
    const std::vector<Case> cases = {
        {"unsigned from another machine", remote, false},
        {"unsigned loopback without token", localRequest(""), false},
        {"loopback with a wrong token", wrongLength, false},
        {"the right token from another machine", localRequest(token, false), false},
        {"loopback with the right token", localRequest(token), true},
        {"signed", signedRequest("GET", "/api/v2/status", "phone-1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPResponse answer = route(c.request);
        ASSERT_EQ(answer.statusCode, 200);
        EXPECT_TRUE(answer.extraHeaders.empty());
        const nlohmann::json body = bodyJSON(answer);
        // Everyone gets these.
        EXPECT_EQ(body["ok"], true);
        EXPECT_EQ(body["mac_name"], "Studio");
        EXPECT_EQ(body["protocol_version"], "2.1");
        EXPECT_EQ(body["protocol_rev"], 2);
        EXPECT_EQ(body["companion_version"], "2.4.0");
        EXPECT_EQ(body["tcp_port"], 0);
        EXPECT_EQ(body["udp_port"], 0);
        EXPECT_EQ(body["trusted"], true);  // accessibility, not the request
        EXPECT_EQ(body["screen_recording_granted"], false);
        EXPECT_EQ(body["transport"], rawValue(c.request.transport));
        EXPECT_EQ(body["server_time"], startTime);
        EXPECT_EQ(body["session_mode"], "desktop");
        EXPECT_EQ(body["mode"], "desktop");
        EXPECT_EQ(body["platform"], "macos");
        EXPECT_EQ(body["capabilities"], nlohmann::json(HostCapability::macOSDefaults()));
        // Only trusted requests get these.
        for (const char* key : {"front_app_name", "front_bundle_id", "front_window_title", "endpoints",
                                "mic_driver_status", "secure_input"}) {
            EXPECT_EQ(body.contains(key), c.trusted) << key;
        }
        if (c.trusted) {
            EXPECT_EQ(body["front_app_name"], "Editor");
            EXPECT_EQ(body["front_bundle_id"], "org.example.editor");
            EXPECT_EQ(body["front_window_title"], "notes.txt");
            EXPECT_EQ(
                body["endpoints"],
                nlohmann::json::parse(R"([{"transport":"lan","host":"192.0.2.10","interface":"eth0"}])"));
            EXPECT_EQ(body["mic_driver_status"], "standby");
            EXPECT_EQ(body["secure_input"], false);
        }
    }
}

TEST_F(PingStatusTest, LockedAndLoginWindowSessionsHideTheFrontApplication) {
    struct Case {
        SessionSecurityState security;
        std::string sessionMode;
        std::string mode;
        bool secureInput;
    };
    const std::vector<Case> cases = {
        {{false, false, false}, "desktop", "desktop", false},
        {{false, false, true}, "desktop", "desktop", true},
        {{false, true, false}, "locked", "locked", true},
        {{true, true, true}, "preLogin", "prelogin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionMode + (c.secureInput ? " secure" : ""));
        fakes.injectionEngine->setSessionSecurityState(c.security);

        const nlohmann::json trusted = bodyJSON(route(signedRequest("GET", "/api/v2/ping", "phone-1")));
        EXPECT_EQ(trusted["session_mode"], c.sessionMode);
        EXPECT_EQ(trusted["mode"], c.mode);
        EXPECT_EQ(trusted["secure_input"], c.secureInput);
        EXPECT_EQ(trusted.contains("front_app_name"), c.sessionMode == "desktop");
        EXPECT_TRUE(trusted.contains("endpoints"));
        EXPECT_TRUE(trusted.contains("mic_driver_status"));

        const nlohmann::json open = bodyJSON(route(request("GET", "/api/v2/ping")));
        EXPECT_EQ(open["session_mode"], c.sessionMode);
        EXPECT_EQ(open["mode"], c.mode);
        EXPECT_FALSE(open.contains("secure_input"));
    }
}

TEST_F(PingStatusTest, ASignedRequestWithANonceGetsTheServerProof) {
    const StoredDeviceRecord device = pairDevice("phone-1");
    const std::string header(CVConstants::serverProofHeader);

    const HTTPResponse proved = route(signedRequest("GET", "/api/v2/ping", "phone-1", "nonce-123"));
    ASSERT_EQ(proved.extraHeaders.count(header), 1u);
    EXPECT_TRUE(
        CVCrypto::verifyServerProof("phone-1", "nonce-123", proved.extraHeaders.at(header), device.secret));

    // No nonce, an empty nonce, an unsigned request with a nonce, or a device the store does not know.
    for (HttpRouteRequest r : {signedRequest("GET", "/api/v2/ping", "phone-1"),
                               signedRequest("GET", "/api/v2/status", "phone-1", ""),
                               signedRequest("GET", "/api/v2/ping", "stranger", "nonce-123")}) {
        EXPECT_TRUE(route(r).extraHeaders.empty()) << r.deviceID.value_or("") << " " << r.nonce.value_or("-");
    }
    HttpRouteRequest unsignedWithNonce = request("GET", "/api/v2/ping");
    unsignedWithNonce.nonce = "nonce-123";
    EXPECT_TRUE(route(unsignedWithNonce).extraHeaders.empty());
}

TEST_F(PingStatusTest, ServiceStatesAndDefaultsFlowIntoTheAnswer) {
    // A monitor that has not seen a front application yet gives none.
    fakes.frontAppMonitor->setSnapshot({});
    fakes.accessibilityTrusted->withLock([](bool& trusted) { trusted = false; });
    fakes.wirelessMicService->setStatus({.driverLoaded = false, .driverBundlePresent = true});
    // Without a version of its own the router reports the one the project is built as.
    companionVersion.reset();
    makeRouter({});
    nlohmann::json body = bodyJSON(route(signedRequest("GET", "/api/v2/ping", "phone-1")));
    EXPECT_FALSE(body.contains("front_app_name"));
    EXPECT_EQ(body["trusted"], false);
    EXPECT_EQ(body["mic_driver_status"], "driver_reloading");
    EXPECT_EQ(body["companion_version"], TAVLIN_PROJECT_VERSION);
    EXPECT_EQ(bodyJSON(route(request("GET", "/api/v2/status")))["companion_version"], TAVLIN_PROJECT_VERSION);

    companionVersion = "";
    makeRouter({});
    clock->advance(2.5);
    body = bodyJSON(route(request("GET", "/api/v2/status")));
    EXPECT_EQ(body["companion_version"], "1.0.0");
    EXPECT_EQ(body["server_time"], startTime + 2.5);
}

TEST(MicStatusCode, TheFirstRuleThatAppliesGivesTheWord) {
    using S = WirelessMicService::StatusSnapshot;
    const std::vector<std::pair<S, std::string>> cases = {
        {S{}, "driver_missing"},
        {S{.driverBundlePresent = true}, "driver_reloading"},
        {S{.driverBundlePresent = true, .isDemandingAudio = true}, "driver_reloading"},
        {S{.driverLoaded = true, .driverNeedsUpdate = true, .isDemandingAudio = true}, "driver_update"},
        {S{.driverLoaded = true, .isStandbyEnabled = true, .isDemandingAudio = true}, "demanding"},
        {S{.driverLoaded = true, .isStandbyEnabled = true}, "standby"},
        {S{.driverLoaded = true, .isStreamingAudio = true}, "ready"},
    };
    for (const auto& [snapshot, word] : cases) EXPECT_EQ(snapshot.statusCode(), word);
}

TEST_F(PingStatusTest, EndpointsComeFromTheServersNetworkWithTheCableFirst) {
    // A server on a machine whose usb0 is run by a USB tethering driver, and a router that leaves the
    // endpoints to it.
    FakeUSBNetwork machine;
    server->stop();
    auto services = fakes.services();
    services.network = machine.system();
    server = NetworkServer::create(services, uploads.path());
    ApiRouter::Services routerSide = routerServices();
    routerSide.endpointCandidates = nullptr;
    router = std::make_shared<ApiRouter>(std::move(routerSide));

    const nlohmann::json body = bodyJSON(route(signedRequest("GET", "/api/v2/status", "phone-1")));
    EXPECT_EQ(body["endpoints"], nlohmann::json::parse(R"([
        {"transport": "usb", "host": "192.168.42.129", "interface": "usb0"},
        {"transport": "lan", "host": "192.168.1.5", "interface": "eth0"}])"));
}

}  // namespace
}  // namespace tavlin
