// The network server with the HTTP engine behind its TCP listener: a simulated phone pairs and is
// served over loopback, and the camera stream takes its connection out of the server's hands.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/models_pairing.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_router.h"

#include <fstream>

namespace tavlin {
namespace {

class NetworkServerHttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = NetworkServer::create(fakes.services(), uploads.path());
        // Left behind by an upload that never finished; the start removes it.
        std::ofstream(uploads.path() / ".tavlin-upload-0011223344556677.part") << "half";
        HttpEngineDependencies dependencies;
        dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(fakes.deviceStore);
        dependencies.router = router;
        dependencies.host = server->httpEngineHost();
        dependencies.cameraSink = camera;
        dependencies.streamHandlers = server->streamTransferHandlers();
        HttpEngineSettings settings;
        settings.localLoopbackToken = server->localLoopbackToken();
        server->setHttpEngine(std::make_shared<HttpConnectionEngine>(dependencies, settings));
        server->setOnSensitiveActivity([this](RemoteSensitiveActivityKind kind) {
            std::lock_guard lock(mutex);
            sensitive.push_back(kind);
        });
        ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
    }

    // The server goes on this thread with its queues idle, so its queues' threads are joined.
    void TearDown() override {
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
        fakes.deviceStore->flush();
    }

    size_t registeredTCPConnections() {
        return server->withStateForTesting([](auto& s) { return s.activeTCPConnections.size(); });
    }

    TempDir uploads;
    FakeNetworkServices fakes;
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<RecordingCameraSink> camera = std::make_shared<RecordingCameraSink>();
    std::shared_ptr<NetworkServer> server;
    SimulatedPhone phone{"phone-1"};
    std::mutex mutex;
    std::vector<RemoteSensitiveActivityKind> sensitive;
};

TEST_F(NetworkServerHttpTest, ASimulatedPhonePairsAndIsServedThroughTheListeners) {
    router->setHandler("/api/v2/pair",
                       pairRouteHandler(*fakes.deviceStore, [] { return Clock::system()->now(); }));
    const auto code = fakes.deviceStore->issuePairingToken(300, Clock::system()->now());
    ASSERT_TRUE(code);

    ASSERT_TRUE(phone.pairOverHTTP(server->tcpPort(), code->token));
    auto response = phone.request("GET", "/api/v2/cmd");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->json()["device_id"], "phone-1");
    EXPECT_EQ(fakes.deviceStore->pairedDevices(Clock::system()->now()).size(), 1u);
    EXPECT_EQ(registeredTCPConnections(), 1u);

    // A stop closes the connection the phone still holds, and the port with it.
    const uint16_t port = server->tcpPort();
    server->stop();
    EXPECT_TRUE(phone.waitForClose());
    EXPECT_FALSE(phone.connect(port));
}

TEST_F(NetworkServerHttpTest, TheCameraStreamTakesItsConnectionOutOfTheRegistry) {
    ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(phone.connect(server->tcpPort()));
    ASSERT_TRUE(phone.send(phone.buildRequest("POST", "/api/v2/cam/stream")));
    auto answer = phone.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 101);
    auto stream = camera->waitForStream(5.0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(registeredTCPConnections(), 0u);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(sensitive, std::vector{RemoteSensitiveActivityKind::wirelessCamera});
    }

    // The server's stop leaves the stream alone.
    server->stop();
    ASSERT_TRUE(phone.send("frame"));
    EXPECT_EQ(RecordingCameraSink::read(*stream, 5, 5.0), "frame");
}

TEST_F(NetworkServerHttpTest, UploadsLandInTheServersUploadFolder) {
    EXPECT_FALSE(std::filesystem::exists(uploads.path() / ".tavlin-upload-0011223344556677.part"));
    ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(phone.connect(server->tcpPort()));
    auto response = phone.request("POST", "/api/v2/upload?name=notes.txt&clip=0", "hello");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    std::ifstream in(uploads.path() / "notes.txt");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "hello");
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(sensitive.begin(), sensitive.end(), RemoteSensitiveActivityKind::fileUpload),
              sensitive.end());
}

}  // namespace
}  // namespace tavlin
