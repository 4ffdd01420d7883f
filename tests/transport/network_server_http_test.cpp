// The network server with the HTTP engine behind its TCP listener: a simulated phone pairs and is
// served over loopback, and the camera stream takes its connection out of the server's hands.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
        settings.timeouts = timeouts();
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
        const uint64_t forcedBefore = NetworkServer::queueStopsForcedForTesting();
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
        // Work left on a queue after the stop is a leak.
        EXPECT_EQ(NetworkServer::queueStopsForcedForTesting(), forcedBefore);
        fakes.deviceStore->flush();
    }

    virtual HttpTimeouts timeouts() const { return {}; }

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
    // Answers a test's router holds back; they go after the server.
    std::vector<HttpResponder> unanswered;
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

// The connection's request waits for a router that never answers; the stop still ends it, and the
// server goes with its queues idle.
TEST_F(NetworkServerHttpTest, AStopEndsARequestTheRouterHasNotAnswered) {
    router->setAsyncHandler("/api/v2/held", [this](HttpRouteRequest, HttpResponder responder) {
        std::lock_guard lock(mutex);
        unanswered.push_back(std::move(responder));
    });
    ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(phone.connect(server->tcpPort()));
    ASSERT_TRUE(phone.send(phone.buildRequest("GET", "/api/v2/held")));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (router->requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 2);
    }
    ASSERT_EQ(router->requestCount(), 1u);

    server->stop();
    EXPECT_TRUE(phone.waitForClose());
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

TEST_F(NetworkServerHttpTest, ALargeBufferedBodyIsRoutedOnlyWhenItsHashMatches) {
    // Large enough to be hashed off the control queue; multipart, so the engine buffers it.
    const std::string body(kOffQueueBodyCheckBytes + 1, 'x');
    const PhoneHeaders multipart = {{"Content-Type", "multipart/form-data; boundary=b"}};
    ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));

    ASSERT_TRUE(phone.connect(server->tcpPort()));
    const auto forged =
        phone.request("POST", "/api/v2/upload", body, {.bodyHashValue = sha256HexOf("other")}, multipart);
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    EXPECT_EQ(router->requestCount(), 0u);
    phone.disconnect();

    ASSERT_TRUE(phone.connect(server->tcpPort()));
    const auto honest = phone.request("POST", "/api/v2/upload", body, {}, multipart);
    ASSERT_TRUE(honest);
    EXPECT_EQ(honest->status, 200);
    ASSERT_EQ(router->requestCount(), 1u);
    EXPECT_EQ(router->requests()[0].body.size(), body.size());
}

// Peers that trickle request heads a byte a second, from one loopback address or from several.
class NetworkServerSlowPeerTest : public NetworkServerHttpTest, public ::testing::WithParamInterface<int> {
  protected:
    static constexpr double kHeadDeadline = 3.0;
    HttpTimeouts timeouts() const override { return {.headReceive = kHeadDeadline}; }
};

struct Trickler {
    int fd = -1;
    std::chrono::steady_clock::time_point opened;
    std::optional<std::chrono::steady_clock::duration> closedAfter;
};

int connectFrom(const std::string& source, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_P(NetworkServerSlowPeerTest, TricklingPeersNeitherLockOutAPhoneNorOutliveTheHeadDeadline) {
    const int sources = GetParam();
    const uint16_t port = server->tcpPort();
    std::vector<Trickler> tricklers(NetworkServer::maxConnectionsPerKind);
    for (size_t i = 0; i < tricklers.size(); ++i) {
        tricklers[i].fd = connectFrom("127.0.0." + std::to_string(1 + i % sources), port);
        ASSERT_GE(tricklers[i].fd, 0) << i;
        tricklers[i].opened = std::chrono::steady_clock::now();
        ASSERT_EQ(::send(tricklers[i].fd, "G", 1, MSG_NOSIGNAL), 1);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (registeredTCPConnections() < tricklers.size() && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 2);
    }
    ASSERT_EQ(registeredTCPConnections(), tricklers.size());

    // Every slot is taken by a peer without a request head: the phone takes the oldest one's.
    ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(phone.connect(port));
    ASSERT_TRUE(phone.send(phone.buildRequest("GET", "/api/v2/cmd")));
    auto response = phone.readResponse(2.0);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);

    // The others trickle on, a byte a second, until the host closes them.
    const std::string pad = "ET /api/v2/ping HTTP/1.1\r\nX-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const auto guard = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHeadDeadline + 10);
    auto nextByte = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    size_t sent = 0;
    size_t open = tricklers.size();
    while (open > 0 && std::chrono::steady_clock::now() < guard) {
        std::vector<pollfd> polls;
        for (const auto& t : tricklers) polls.push_back({t.closedAfter ? -1 : t.fd, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextByte - std::chrono::steady_clock::now());
        ::poll(polls.data(), polls.size(), static_cast<int>(std::max<int64_t>(0, wait.count())));
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < tricklers.size(); ++i) {
            char byte;
            if (polls[i].revents != 0 && ::recv(tricklers[i].fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                tricklers[i].closedAfter = now - tricklers[i].opened;
                --open;
            }
        }
        if (now >= nextByte) {
            for (const auto& t : tricklers) {
                if (!t.closedAfter) ::send(t.fd, pad.data() + sent % pad.size(), 1, MSG_NOSIGNAL);
            }
            ++sent;
            nextByte += std::chrono::seconds(1);
        }
    }
    // Closed by the head deadline, give or take a generous allowance for a loaded machine.
    for (size_t i = 0; i < tricklers.size(); ++i) {
        ASSERT_TRUE(tricklers[i].closedAfter) << "trickler " << i << " still open";
        EXPECT_LT(std::chrono::duration<double>(*tricklers[i].closedAfter).count(), kHeadDeadline + 2.0) << i;
        ::close(tricklers[i].fd);
    }
}

INSTANTIATE_TEST_SUITE_P(FromLoopbackAddresses, NetworkServerSlowPeerTest, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Sources"; });

}  // namespace
}  // namespace tavlin
