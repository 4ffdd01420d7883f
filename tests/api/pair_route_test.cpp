// Pairing through the route: lenient reading of the body, the store's refusals as statuses and
// texts, and what a successful pairing hands the phone.
#include <gtest/gtest.h>

#include <cerrno>

#include "TavlinMac/api/pair_route.h"
#include "base/file_io.h"
#include "kit/host_platform.h"
#include "tests/api/api_router_fixture.h"

namespace tavlin {
namespace {

class PairRouteTest : public ApiRouterTest {
  protected:
    void SetUp() override {
        ApiRouterTest::SetUp();
        fakes.systemAudioPowerService->setComputerName("Studio");
        code = fakes.deviceStore->issuePairingToken(300, clock->now())->token;
    }

    HTTPResponse pair(const std::string& body) { return route(request("POST", "/api/v2/pair", body)); }

    std::string code;
};

TEST_F(PairRouteTest, RefusalsCarryTheirStatusTextVersionAndPlatformOnly) {
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"not json", 400, "bad json"},
        {"", 400, "bad json"},
        {"[1,2]", 400, "bad json"},
        {"\"code\"", 400, "bad json"},
        {std::string(100'000, '[') + std::string(100'000, ']'), 400, "bad json"},
        {"{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}", 400, "missing device_id"},
        {"{\"code\":\"" + code + "\"", 400, "bad json"},
        {R"({"code":"CODE","device_name":"A"})", 400, "missing device_id"},
        {R"({"device_name":"A"})", 400, "missing device_id"},
        {R"({"code":"CODE","device_id":"   ","device_name":"A"})", 400, "missing device_id"},
        {R"({"code":"CODE","device_id":7,"device_name":"A"})", 400, "missing device_id"},
        {R"({"device_id":"phone-1","device_name":"A"})", 403, "invalid or expired code"},
        {R"({"code":7,"device_id":"phone-1"})", 403, "invalid or expired code"},
        {R"({"code":"wrong","device_id":"phone-1","device_name":"A"})", 403, "invalid or expired code"},
    };
    for (Case c : cases) {
        if (auto at = c.body.find("CODE"); at != std::string::npos) c.body.replace(at, 4, code);
        SCOPED_TRACE(c.body.substr(0, 80));
        const HTTPResponse answer = pair(c.body);
        EXPECT_EQ(answer.statusCode, c.status);
        EXPECT_EQ(
            bodyJSON(answer),
            nlohmann::json(
                {{"ok", false}, {"protocol_version", "2.1"}, {"platform", "macos"}, {"error", c.error}}));
    }
    EXPECT_TRUE(fakes.deviceStore->pairedDevices(clock->now()).empty());
}

TEST_F(PairRouteTest, ACodePairsOnceAndTheAnswerCarriesTheNewSecret) {
    const HTTPResponse answer = pair(
        R"({"code":")" + code + R"(","device_id":"phone-1","device_name":"Ana's phone","platform":"ios"})");
    ASSERT_EQ(answer.statusCode, 200);
    const nlohmann::json body = bodyJSON(answer);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["device_id"], "phone-1");
    EXPECT_EQ(body["mac_name"], "Studio");
    EXPECT_EQ(body["udp_port"], 0);
    EXPECT_EQ(body["protocol_version"], "2.1");
    EXPECT_EQ(body["platform"], "macos");
    EXPECT_EQ(body["capabilities"], nlohmann::json(HostCapability::macOSDefaults()));
    EXPECT_FALSE(body.contains("error"));
    // The secret is the one the store now checks signatures with.
    ASSERT_TRUE(body["secret"].is_string());
    EXPECT_TRUE(DeviceStore::keyForSecret(body["secret"]));
    EXPECT_EQ(fakes.deviceStore->sessionKey("phone-1"), DeviceStore::keyForSecret(body["secret"]));
    const auto devices = fakes.deviceStore->pairedDevices(clock->now());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Ana's phone");

    // The code is used up.
    const HTTPResponse again = pair(R"({"code":")" + code + R"(","device_id":"phone-2","device_name":"B"})");
    EXPECT_EQ(again.statusCode, 403);
    EXPECT_EQ(bodyJSON(again)["error"], "invalid or expired code");
}

TEST_F(PairRouteTest, ANameThatIsMissingOrNoTextStillPairs) {
    for (const std::string& nameMember : {std::string(), std::string(R"(,"device_name":42)")}) {
        code = fakes.deviceStore->issuePairingToken(300, clock->now())->token;
        const HTTPResponse answer =
            pair(R"({"code":")" + code + R"(","device_id":"phone-1")" + nameMember + "}");
        ASSERT_EQ(answer.statusCode, 200) << nameMember;
        const auto devices = fakes.deviceStore->pairedDevices(clock->now());
        ASSERT_EQ(devices.size(), 1u);
        // The store's own name for a phone that gave none.
        EXPECT_EQ(devices[0].name, "iPhone");
    }
}

TEST_F(PairRouteTest, AnExpiredCodeIsRefused) {
    clock->advance(301);
    const HTTPResponse answer = pair(R"({"code":")" + code + R"(","device_id":"phone-1","device_name":"A"})");
    EXPECT_EQ(answer.statusCode, 403);
}

TEST_F(PairRouteTest, ASaveThatFailsAnswers500AndLeavesTheStoreAsItWas) {
    setAtomicRenameHookForTesting([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    const HTTPResponse answer = pair(R"({"code":")" + code + R"(","device_id":"phone-1","device_name":"A"})");
    setAtomicRenameHookForTesting(nullptr);
    EXPECT_EQ(answer.statusCode, 500);
    EXPECT_EQ(bodyJSON(answer)["error"], "save failed");
    EXPECT_EQ(bodyJSON(answer)["protocol_version"], "2.1");
    EXPECT_TRUE(fakes.deviceStore->pairedDevices(clock->now()).empty());
    // The code was not used up by the failed attempt.
    EXPECT_EQ(pair(R"({"code":")" + code + R"(","device_id":"phone-1","device_name":"A"})").statusCode, 200);
}

}  // namespace
}  // namespace tavlin
