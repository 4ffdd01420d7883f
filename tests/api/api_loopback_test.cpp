// The router installed in a running server, driven over loopback by a simulated phone: the engine's
// authentication, the router and the routes together.
#include <gtest/gtest.h>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/request_signature.h"
#include "tests/api/api_router_fixture.h"
#include "tests/support/simulated_phone.h"

namespace tavlin {
namespace {

class ApiLoopbackTest : public ApiRouterTest {
  protected:
    void SetUp() override {
        ApiRouterTest::SetUp();
        // The system clock and the router's own pool, as in the program.
        ApiRouter::Services services = routerServices();
        services.clock = nullptr;
        services.workExecutor = nullptr;
        router = std::make_shared<ApiRouter>(std::move(services));
        installApiRouter(*server, router);
        ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
    }

    std::string issueCode() {
        return fakes.deviceStore->issuePairingToken(300, Clock::system()->now())->token;
    }

    PhoneHeaders localToken() const { return {{"X-CV-Local-Token", server->localLoopbackToken()}}; }

    // An unsigned request on a fresh connection of a local client.
    std::optional<PhoneResponse> local(std::string_view method, std::string_view target,
                                       std::string_view body, const PhoneHeaders& headers) {
        SimulatedPhone client("local");
        if (!client.connect(server->tcpPort())) return std::nullopt;
        if (!client.send(client.buildUnsignedRequest(method, target, body, headers))) return std::nullopt;
        return client.readResponse();
    }

    SimulatedPhone phone{"phone-1"};
};

TEST_F(ApiLoopbackTest, APhonePairsWithTheCodeThenItsSignedPingCarriesTheProof) {
    const std::string code = issueCode();
    ASSERT_TRUE(phone.pairOverHTTP(server->tcpPort(), code, "Ana's phone"));

    auto ping = phone.request("GET", "/api/v2/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    const std::string* proof = ping->header("x-cv-server-proof");
    ASSERT_TRUE(proof);
    EXPECT_TRUE(CVCrypto::verifyServerProof("phone-1", phone.lastNonce(), *proof, phone.secret()));
    const nlohmann::json body = ping->json();
    EXPECT_EQ(body["tcp_port"], server->tcpPort());
    EXPECT_EQ(body["udp_port"], server->udpPort());
    EXPECT_EQ(body["mac_name"], "Test Mac");
    EXPECT_TRUE(body.contains("endpoints"));
    EXPECT_TRUE(body.contains("mic_driver_status"));

    // The same code a second time: used up.
    SimulatedPhone second("phone-2");
    EXPECT_FALSE(second.pairOverHTTP(server->tcpPort(), code));
    EXPECT_EQ(fakes.deviceStore->pairedDevices(Clock::system()->now()).size(), 1u);
}

TEST_F(ApiLoopbackTest, TheLocalClientWithTheTokenSeesMoreAndManagesDevices) {
    ASSERT_TRUE(phone.pairOverHTTP(server->tcpPort(), issueCode()));

    auto open = local("GET", "/api/v2/status", {}, {});
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 200);
    EXPECT_FALSE(open->json().contains("endpoints"));
    EXPECT_FALSE(open->header("x-cv-server-proof"));

    auto withToken = local("GET", "/api/v2/status", {}, localToken());
    ASSERT_TRUE(withToken);
    EXPECT_TRUE(withToken->json().contains("endpoints"));
    EXPECT_EQ(withToken->json()["secure_input"], false);

    auto list = local("GET", "/api/v2/devices", {}, localToken());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    ASSERT_EQ(list->json()["devices"].size(), 1u);
    EXPECT_EQ(list->json()["devices"][0]["device_id"], "phone-1");

    // Without the token the device routes are closed.
    auto refused = local("GET", "/api/v2/devices", {}, {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);

    PhoneHeaders headers = localToken();
    headers.emplace_back("Content-Type", "application/json");
    auto removed = local("POST", "/api/v2/devices/remove", R"({"device_id":"phone-1"})", headers);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 200);
    EXPECT_EQ(removed->json()["message"], "removed");

    // The removed phone's signatures no longer pass.
    ASSERT_TRUE(phone.connect(server->tcpPort()));
    auto after = phone.request("GET", "/api/v2/ping");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 403);
}

TEST_F(ApiLoopbackTest, TheQueryNeverChangesTheRouteAndGatesFollowTheSettingOnAnOpenConnection) {
    ASSERT_TRUE(phone.pairOverHTTP(server->tcpPort(), issueCode()));

    auto ping = phone.request("GET", "/api/v2/ping?verbose=1");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    EXPECT_EQ(ping->json()["protocol_version"], "2.1");

    auto nowhere = phone.request("GET", "/api/v2/nowhere?x=1");
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->status, 404);
    EXPECT_EQ(nowhere->json()["error"], "no route /api/v2/nowhere");

    server->setAllowRemoteScreenshots(false);
    auto gated = phone.request("GET", "/api/v2/shot/img?id=s1");
    ASSERT_TRUE(gated);
    EXPECT_EQ(gated->status, 403);
    EXPECT_EQ(gated->json()["error"], "disabled_on_mac");

    server->setAllowRemoteScreenshots(true);
    auto unserved = phone.request("GET", "/api/v2/shot/img?id=s1");
    ASSERT_TRUE(unserved);
    EXPECT_EQ(unserved->status, 500);
    EXPECT_EQ(unserved->json()["error"], "unavailable");
    EXPECT_TRUE(phone.isConnected());
}

}  // namespace
}  // namespace tavlin
