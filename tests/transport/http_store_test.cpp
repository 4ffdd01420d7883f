// The engine with the real device store behind it: pairing, signed requests, replays and the
// camera upgrade's session key over loopback.
#include <gtest/gtest.h>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "base/clock.h"
#include "kit/models_pairing.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_router.h"

namespace tavlin {
namespace {

constexpr double kNow = 1'700'000'000.0;

class HttpStoreTest : public ::testing::Test {
  protected:
    TempDir dir{"tavlin-http-store"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    std::shared_ptr<DeviceStore> store = std::make_shared<DeviceStore>(
        DeviceStore::Options{dir.path() / "state", std::nullopt, std::nullopt, clock});
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<RecordingCameraSink> camera = std::make_shared<RecordingCameraSink>();
    TestHttpServer server{
        {std::make_shared<DeviceStoreAuthenticator>(store), router, clock, nullptr, camera, nullptr}, {}};
    SimulatedPhone phone{"phone-1", clock};

    void TearDown() override { store->flush(); }
};

TEST_F(HttpStoreTest, PairedPhoneIsServedAndReplaysAreRefused) {
    ASSERT_TRUE(phone.pairWith(*store, kNow));
    ASSERT_TRUE(phone.connect(server.port()));
    const std::string request = phone.buildRequest("POST", "/api/v2/cmd", "{\"k\":\"v\"}");
    ASSERT_TRUE(phone.send(request));
    auto first = phone.readResponse();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->json()["device_id"], "phone-1");
    EXPECT_EQ(store->pairedDevices(kNow).at(0).isOnline, true);

    ASSERT_TRUE(phone.send(request));
    auto replay = phone.readResponse();
    ASSERT_TRUE(replay.has_value());
    EXPECT_EQ(replay->status, 403);
    EXPECT_EQ(replay->json()["error"], "bad sig");
    EXPECT_TRUE(phone.waitForClose());

    // Re-pairing replaces the secret: the old one no longer signs.
    SimulatedPhone old("phone-1", clock);
    old.setSecret(phone.secret());
    ASSERT_TRUE(phone.pairWith(*store, kNow));
    ASSERT_TRUE(old.connect(server.port()));
    auto stale = old.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->json()["error"], "bad sig");

    store->removeDevice("phone-1");
    ASSERT_TRUE(phone.connect(server.port()));
    auto removed = phone.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->json()["error"], "unauthorized device");
}

TEST_F(HttpStoreTest, PairRouteGivesTheSecretThatThenSigns) {
    router->setHandler("/api/v2/pair", pairRouteHandler(*store, [this] { return clock->now(); }));
    const auto code = store->issuePairingToken(300, kNow);
    ASSERT_TRUE(code.has_value());
    EXPECT_FALSE(phone.pairOverHTTP(server.port(), "wrong-code"));
    ASSERT_TRUE(phone.pairOverHTTP(server.port(), code->token));
    auto response = phone.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->json()["device_id"], "phone-1");
}

TEST_F(HttpStoreTest, CameraUpgradeCarriesTheStoresSessionKeyAndEndsWithTheUnpairing) {
    ASSERT_TRUE(phone.pairWith(*store, kNow));
    ASSERT_TRUE(phone.connect(server.port()));
    ASSERT_TRUE(phone.send(phone.buildRequest("POST", "/api/v2/cam/stream")));
    auto answer = phone.readResponse();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 101);
    auto stream = camera->waitForStream(5.0);
    ASSERT_TRUE(stream.has_value());
    EXPECT_TRUE(stream->leftover.empty());
    const auto key = store->sessionKey("phone-1");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(stream->sessionKey == *key);
    EXPECT_EQ(stream->deviceID, "phone-1");
    // Unpairing the phone ends its stream.
    EXPECT_TRUE(camera->endedDevices().empty());
    ASSERT_TRUE(store->removeDevice("phone-1"));
    // Told once, or twice where the removal fell between the hand-over and the engine's own look at the
    // key afterwards (ending a stream that has ended is nothing).
    const std::vector<std::string> ended = camera->endedDevices();
    EXPECT_FALSE(ended.empty());
    EXPECT_LE(ended.size(), 2u);
    for (const std::string& id : ended) EXPECT_EQ(id, "phone-1");
}

}  // namespace
}  // namespace tavlin
