// The network server's lifecycle, settings, listeners and connection registry, over loopback.

#include "TavlinMac/transport/server/network_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/server/bonjour_txt.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"
#include "kit/track_config.h"
#include "platform/avahi/avahi_service_advertiser.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/loopback_port.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;

// ---- small POSIX helpers ----

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

sockaddr_in anyIPv4(uint16_t port) {
    sockaddr_in addr = loopback(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    return addr;
}

uint16_t portOf(int fd) {
    return localPortOf(fd);
}

Fd occupy(int type, uint16_t port = 0) {
    return Fd(occupyPort(type, port).release());
}

bool canBind(int type, uint16_t port) {
    return canBindPort(type, port);
}

Fd connectTCP(uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = loopback(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fd();
    return fd;
}

// How long an event the test expects (a close, a report) may take to arrive: only a guard against a
// lost one, generous so that a loaded machine passes.
constexpr auto guard = 20s;

// Whether the peer closed the connection within the time.
bool closedByPeer(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Serves each connection until its peer closes it or the test lets go; answers `handOver`. Each
// connection counts as one with a request in progress from the start, or (`headOnFirstByte`) once
// its peer has sent something.
class HoldingHandler final : public TcpConnectionHandler {
  public:
    explicit HoldingHandler(bool handOver = false, bool headOnFirstByte = false)
        : handOver_(handOver), headOnFirstByte_(headOnFirstByte) {}

    // A held connection outlasts any test, however long a loaded machine makes it: no receive deadline
    // or body pace ends it; the peer or the server's stop does.
    HttpTimeouts timeouts() const override {
        HttpTimeouts held;
        held.headReceive = holdFor;
        held.bodyReceive = holdFor;
        held.bodyMinBytesPerSecond = 0;
        return held;
    }

    asio::awaitable<bool> handleConnection(std::shared_ptr<HttpConnection> connection) override {
        ++serving_;
        ++served_;
        if (handOver_) {
            taken_.push_back(connection->release());
            --serving_;
            co_return true;
        }
        if (!headOnFirstByte_) connection->startBody();
        for (;;) {
            ReceiveStatus status = co_await connection->receiveTCPChunk(holdFor);
            if (status != ReceiveStatus::received) break;
            if (!connection->hasCompletedRequestHead()) {
                connection->startBody();
                ++heads_;
            }
            connection->buffer().consume(connection->buffer().size());
        }
        --serving_;
        co_return false;
    }

    int serving() const { return serving_.load(); }
    int served() const { return served_.load(); }
    int heads() const { return heads_.load(); }

  private:
    static constexpr double holdFor = 24 * 3600.0;
    bool handOver_;
    bool headOnFirstByte_;
    std::atomic<int> heads_{0};
    std::atomic<int> serving_{0};
    std::atomic<int> served_{0};
    std::vector<asio::ip::tcp::socket> taken_;  // control queue only
};

class NetworkServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = NetworkServer::create(fakes.services());
        server->setListenerAttemptObserverForTesting([this](std::string_view kind, uint16_t port,
                                                            const std::optional<NetworkServerError>& error) {
            std::lock_guard lock(attemptsMutex);
            attempts.push_back(std::string(kind) + " " + std::to_string(port) + (error ? " failed" : " ok"));
            attemptsChanged.notify_all();
        });
    }

    // The server goes on this thread with its queues idle, so its queues' threads are joined.
    void TearDown() override {
        if (!server) return;
        const uint64_t forcedBefore = NetworkServer::queueStopsForcedForTesting();
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
        // Work left on a queue after the stop is a leak.
        EXPECT_EQ(NetworkServer::queueStopsForcedForTesting(), forcedBefore);
    }

    std::vector<std::string> attemptLog() {
        std::lock_guard lock(attemptsMutex);
        return attempts;
    }

    size_t countAttempts(const std::string& line) {
        auto log = attemptLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }

    NetworkServer::StartResult startAny(bool bonjour = true) { return server->start(0, 0, bonjour, 15, 5); }

    // A paired phone on a socket of its own whose first frame authenticated its flow, so that the
    // flow stays registered. With `waitForIt`, returns once the frame has been handled.
    std::unique_ptr<SimulatedPhone> authenticatedUDPPhone(bool waitForIt = true) {
        auto phone = std::make_unique<SimulatedPhone>("udp-phone-" + std::to_string(++udpPhones));
        EXPECT_TRUE(phone->pairWith(*fakes.deviceStore, Clock::system()->now()));
        EXPECT_TRUE(phone->connectUDP(server->udpPort()));
        const size_t before = fakes.injectionEngine->packets().size();
        phone->sendPacket(CVPacket::move{0, 0, 1});
        if (waitForIt) {
            EXPECT_TRUE(waitUntil([&] { return fakes.injectionEngine->packets().size() > before; }));
        }
        return phone;
    }

    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    std::mutex attemptsMutex;
    std::condition_variable attemptsChanged;
    std::vector<std::string> attempts;
    int udpPhones = 0;
};

// ---- construction and settings ----

TEST(NetworkServerConstruction, UploadDirectoryFollowsTheTrackAndTheTokenIsNewEachTime) {
    TempDir home;
    const char* previousHome = std::getenv("HOME");
    std::string savedHome = previousHome ? previousHome : "";
    ::setenv("HOME", home.path().c_str(), 1);

    FakeNetworkServices fakes;
    auto first = NetworkServer::create(fakes.services());
    EXPECT_EQ(first->uploadDirectory(), home.path() / "Downloads" / "Tavlin");
    TLTrackConfig::setCurrent(TLTrackConfig::dev());
    auto dev = NetworkServer::create(fakes.services());
    EXPECT_EQ(dev->uploadDirectory(), home.path() / "Downloads" / "TavlinDev");
    TLTrackConfig::clearOverride();
    auto given = NetworkServer::create(fakes.services(), home.path() / "elsewhere");
    EXPECT_EQ(given->uploadDirectory(), home.path() / "elsewhere");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Downloads"));

    if (previousHome) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }

    for (const auto& token : {first->localLoopbackToken(), dev->localLoopbackToken()}) {
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
    EXPECT_NE(first->localLoopbackToken(), dev->localLoopbackToken());
}

TEST(NetworkServerConstruction, RefusesToRunWithoutAServiceItCalls) {
    FakeNetworkServices fakes;
    auto services = fakes.services();
    services.wirelessSpeakerService.reset();
    EXPECT_THROW(NetworkServer::create(services), std::invalid_argument);
    // The services only held for the routes may be missing.
    services = fakes.services();
    services.clipboardService.reset();
    services.macFileService.reset();
    EXPECT_NO_THROW(NetworkServer::create(services));
}

TEST(NetworkServerErrorText, DescriptionIsThePrefixFollowedByTheDetail) {
    using namespace network_server_error;
    EXPECT_EQ(NetworkServerError{failedToCreateListener{"x"}}.description(), "无法创建网络监听器：x");
    EXPECT_EQ(NetworkServerError{addressInUse{"Address already in use"}}.description(),
              "端口被占用：Address already in use");
    EXPECT_EQ(NetworkServerError{listenerFailed{"bound port is 0"}}.description(),
              "网络监听启动失败：bound port is 0");
    EXPECT_EQ(NetworkServerError{notRunning{}}.description(), "服务未运行");
}

TEST(NetworkServerHelpers, HexByteStringsAreTwoLowerCaseDigitsPerByte) {
    std::array<uint8_t, 32> digest{};
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 8 + 5);
    auto strings = NetworkServer::hexByteStrings(digest);
    ASSERT_EQ(strings.size(), 32u);
    EXPECT_EQ(strings[0], "05");
    EXPECT_EQ(strings[1], "0d");
    EXPECT_EQ(strings[31], "fd");
}

TEST_F(NetworkServerTest, SettingsAndCallbacksSurviveAStopAndThePacketCounterIsKept) {
    std::vector<RemoteSensitiveActivityKind> reported;
    server->setOnSensitiveActivity([&](RemoteSensitiveActivityKind kind) { reported.push_back(kind); });
    server->notifySensitiveActivity(RemoteSensitiveActivityKind::fileUpload);
    server->setAllowRemoteScreenshots(false);
    server->setAllowRemoteFileBrowsing(false);
    server->setCapturePreference(ScreenCapturePreference::clipboardOnly);
    server->withStateForTesting([](NetworkServer::ServerState& s) { s.packetsReceived = 7; });

    ASSERT_TRUE(startAny().ok());
    server->stop();

    EXPECT_FALSE(server->allowRemoteScreenshots());
    EXPECT_FALSE(server->allowRemoteFileBrowsing());
    EXPECT_EQ(server->capturePreference(), ScreenCapturePreference::clipboardOnly);
    EXPECT_EQ(server->packetsReceived(), 7u);
    EXPECT_EQ(server->tcpPort(), 0);
    EXPECT_EQ(server->udpPort(), 0);
    server->notifySensitiveActivity(RemoteSensitiveActivityKind::wirelessCamera);
    EXPECT_EQ(reported, (std::vector{RemoteSensitiveActivityKind::fileUpload,
                                     RemoteSensitiveActivityKind::wirelessCamera}));
}

// ---- start ----

TEST_F(NetworkServerTest, StartOnPortZeroBindsPortsOfTheSystemsChoiceAndServesThem) {
    auto result = startAny();
    ASSERT_TRUE(result.ok()) << (result.error ? result.error->description() : "cancelled");
    EXPECT_NE(result.ports->tcpPort, 0);
    EXPECT_NE(result.ports->udpPort, 0);
    EXPECT_EQ(server->tcpPort(), result.ports->tcpPort);
    EXPECT_EQ(server->udpPort(), result.ports->udpPort);
    EXPECT_TRUE(server->isRunning());
    EXPECT_GE(connectTCP(server->tcpPort()).get(), 0);
    EXPECT_FALSE(canBind(SOCK_DGRAM, server->udpPort()));
    EXPECT_FALSE(canBind(SOCK_STREAM, server->tcpPort()));
    EXPECT_EQ(attemptLog(), (std::vector<std::string>{"udp 0 ok", "tcp 0 ok"}));
}

TEST_F(NetworkServerTest, StartRegistersTheServiceHooksAndStopTakesThemAway) {
    ASSERT_TRUE(startAny().ok());
    EXPECT_TRUE(fakes.cursorTerrainObserver->isEnabled());
    EXPECT_TRUE(fakes.cursorTerrainObserver->callback.isSet());
    EXPECT_TRUE(fakes.eyedropperService->callback.isSet());
    EXPECT_TRUE(fakes.ambientAudioAuraService->callback.isSet());
    EXPECT_TRUE(fakes.stagePresenterService->callback.isSet());
    EXPECT_TRUE(fakes.wirelessSpeakerService->callback.isSet());
    EXPECT_TRUE(fakes.log->contains("presenter.enabled 1"));

    server->stop();
    EXPECT_FALSE(fakes.cursorTerrainObserver->isEnabled());
    EXPECT_FALSE(fakes.cursorTerrainObserver->callback.isSet());
    EXPECT_FALSE(fakes.eyedropperService->callback.isSet());
    EXPECT_FALSE(fakes.ambientAudioAuraService->callback.isSet());
    EXPECT_FALSE(fakes.stagePresenterService->callback.isSet());
    EXPECT_FALSE(fakes.wirelessSpeakerService->callback.isSet());
}

// A busy port is tried `attempts` times before any port is taken; a port that comes free in time is used.
TEST_F(NetworkServerTest, BusyPortsAreRetriedThenAnyPortIsTaken) {
    struct Case {
        int type;
        const char* kind;
    };
    for (Case c : {Case{SOCK_STREAM, "tcp"}, Case{SOCK_DGRAM, "udp"}}) {
        SCOPED_TRACE(c.kind);
        Fd blocker = occupy(c.type);
        uint16_t busy = portOf(blocker.get());
        {
            std::lock_guard lock(attemptsMutex);
            attempts.clear();
        }
        uint16_t tcp = c.type == SOCK_STREAM ? busy : 0;
        uint16_t udp = c.type == SOCK_DGRAM ? busy : 0;
        auto result = server->start(tcp, udp, false, 15, 2);
        ASSERT_TRUE(result.ok());
        uint16_t bound = c.type == SOCK_STREAM ? result.ports->tcpPort : result.ports->udpPort;
        EXPECT_NE(bound, busy);
        EXPECT_NE(bound, 0);
        std::string failed = std::string(c.kind) + " " + std::to_string(busy) + " failed";
        EXPECT_EQ(countAttempts(failed), 15u);
        EXPECT_EQ(countAttempts(std::string(c.kind) + " 0 ok"), 1u);
        server->stop();
    }
}

TEST_F(NetworkServerTest, AttemptsBelowOneMeanOneTry) {
    Fd blocker = occupy(SOCK_STREAM);
    uint16_t busy = portOf(blocker.get());
    auto result = server->start(busy, 0, false, -3, 1000);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(countAttempts("tcp " + std::to_string(busy) + " failed"), 1u);
}

TEST_F(NetworkServerTest, ABusyPortThatComesFreeDuringTheRetriesIsTaken) {
    Fd blocker = occupy(SOCK_STREAM);
    uint16_t busy = portOf(blocker.get());
    auto started = std::async(std::launch::async, [&] { return server->start(busy, 0, false, 1000, 5); });
    {
        std::unique_lock lock(attemptsMutex);
        ASSERT_TRUE(attemptsChanged.wait_for(lock, guard, [&] {
            return std::count(attempts.begin(), attempts.end(), "tcp " + std::to_string(busy) + " failed") >=
                   2;
        }));
    }
    blocker.reset();
    auto result = started.get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.ports->tcpPort, busy);
}

TEST_F(NetworkServerTest, StopDuringTheRetryWaitCancelsTheStartAndLeavesNoListener) {
    Fd blocker = occupy(SOCK_STREAM);
    uint16_t busy = portOf(blocker.get());
    auto started = std::async(std::launch::async, [&] { return server->start(busy, 0, true, 1000, 60'000); });
    {
        std::unique_lock lock(attemptsMutex);
        ASSERT_TRUE(attemptsChanged.wait_for(lock, guard, [&] { return attempts.size() >= 2; }));
    }
    auto udpService = fakes.advertiser->serviceOfType(TLTrackConfig::current().bonjourUDPService);
    ASSERT_TRUE(udpService);

    auto begun = std::chrono::steady_clock::now();
    server->stop();
    auto result = started.get();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);  // woken, not left to its 60 s wait
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->udpPort(), 0);
    EXPECT_TRUE(canBind(SOCK_DGRAM, udpService->port));
    EXPECT_TRUE(fakes.advertiser->services().empty());
}

TEST_F(NetworkServerTest, StartOnARunningServerRestartsIt) {
    Fd freeUdp = occupy(SOCK_DGRAM);
    Fd freeTcp = occupy(SOCK_STREAM);
    uint16_t udp = portOf(freeUdp.get());
    uint16_t tcp = portOf(freeTcp.get());
    freeUdp.reset();
    freeTcp.reset();

    auto handler = std::make_shared<HoldingHandler>();
    server->setConnectionHandler(handler);
    ASSERT_TRUE(server->start(tcp, udp, true, 15, 5).ok());
    Fd client = connectTCP(tcp);
    auto phone = authenticatedUDPPhone();
    ASSERT_TRUE(waitUntil([&] { return handler->serving() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return server->withStateForTesting([](auto& s) { return s.activeUDPConnections.size(); }) == 1;
    }));
    fakes.log->clear();

    // Same ports again: the stop inside start frees them before the new listeners bind.
    auto again = server->start(tcp, udp, true, 15, 5);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.ports, (NetworkServer::BoundPorts{tcp, udp}));
    EXPECT_EQ(countAttempts("tcp " + std::to_string(tcp) + " failed"), 0u);
    EXPECT_TRUE(closedByPeer(client.get(), guard));
    EXPECT_TRUE(fakes.log->contains("injection.releaseAll"));
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->withStateForTesting([](auto& s) { return s.activeUDPConnections.size(); }), 0u);
    EXPECT_GE(connectTCP(tcp).get(), 0);
}

TEST_F(NetworkServerTest, AThrowingTaskDoesNotEndItsQueue) {
    server->dispatchOnUDPQueue([] { throw std::runtime_error("bad packet handling"); });
    server->dispatchOnNetworkQueue([] { throw 7; });
    std::atomic<int> ran{0};
    server->dispatchOnUDPQueue([&] { ran++; });
    server->dispatchOnNetworkQueue([&] { ran++; });
    server->drainQueues();
    EXPECT_EQ(ran.load(), 2);
}

// What a stop does to the services, in its fixed order.
const std::vector<std::string> kTeardown = {
    "selection.hide",
    "shield.hide",
    "spotlight.hide",
    "cursor.enabled 0",
    "cursor.callback cleared",
    "aura.stop",
    "aura.callback cleared",
    "speaker.callback cleared",
    "speaker.stop userRequested",
    "presenter.callback cleared",
    "eyedropper.callback cleared",
    "eyedropper.stop notify=0",
    "brightness.restoreGamma",
};

TEST_F(NetworkServerTest, StopOfAServerThatNeverStartedStillTearsDownTheServices) {
    server->stop();
    EXPECT_EQ(fakes.log->lines(), kTeardown);
    EXPECT_FALSE(server->isRunning());
    server->stop();  // and again
}

// An aura service whose stop calls back into the server once.
class ReenteringAura final : public AmbientAudioAuraService {
  public:
    explicit ReenteringAura(std::shared_ptr<AmbientAudioAuraService> inner) : inner_(std::move(inner)) {}
    void setHasConnectedClients(bool connected) override { inner_->setHasConnectedClients(connected); }
    void setOnAuraUpdate(AuraUpdate callback) override { inner_->setOnAuraUpdate(std::move(callback)); }
    void stop() override {
        inner_->stop();
        if (auto hook = std::exchange(duringStop, nullptr)) hook();
    }
    std::function<void()> duringStop;

  private:
    std::shared_ptr<AmbientAudioAuraService> inner_;
};

TEST(NetworkServerServiceCalls, AServiceMayStopTheServerFromWithinItsOwnStop) {
    FakeNetworkServices fakes;
    auto aura = std::make_shared<ReenteringAura>(fakes.ambientAudioAuraService);
    auto services = fakes.services();
    services.ambientAudioAuraService = aura;
    auto server = NetworkServer::create(services);
    ASSERT_TRUE(server->start(0, 0, false, 1, 0).ok());
    aura->duringStop = [&] { server->stop(); };
    fakes.log->clear();

    server->stop();
    // The inner stop runs whole where the service called it; the outer one then goes on in order.
    const auto at = std::find(kTeardown.begin(), kTeardown.end(), "aura.stop") + 1;
    std::vector<std::string> expected(kTeardown.begin(), at);
    expected.insert(expected.end(), kTeardown.begin(), kTeardown.end());
    expected.insert(expected.end(), at, kTeardown.end());
    EXPECT_EQ(fakes.log->lines(), expected);
    EXPECT_FALSE(server->isRunning());
}

TEST_F(NetworkServerTest, StopReleasesHeldInputOnlyWhenAPhoneFlowWasRegistered) {
    ASSERT_TRUE(startAny().ok());
    fakes.log->clear();
    server->stop();
    EXPECT_FALSE(fakes.log->contains("injection.releaseAll"));

    ASSERT_TRUE(startAny().ok());
    auto phone = authenticatedUDPPhone();
    ASSERT_TRUE(waitUntil([&] {
        return server->withStateForTesting([](auto& s) { return s.activeUDPConnections.size(); }) == 1;
    }));
    fakes.log->clear();
    server->stop();
    EXPECT_EQ(fakes.log->count("injection.releaseAll"), 1u);
}

TEST_F(NetworkServerTest, StopClearsThePerPhoneStateAndMovesEveryGenerationOn) {
    ASSERT_TRUE(startAny().ok());
    auto before = server->withStateForTesting([](NetworkServer::ServerState& s) {
        s.latestUDPByDevice["phone"] = nullptr;
        s.heartbeatProbeInFlightByDevice.insert("phone");
        s.lastMediaActiveByDevice["phone"] = true;
        s.lastSessionStateByDevice["phone"] = {CVSessionMode::locked, true};
        s.lastSiriStateSentByDevice["phone"] = true;
        s.wirelessSpeakerDeviceID = "phone";
        s.lastActivityEmitNs = 5;
        s.lastReportedTransport = CVTransportKind::usb;
        s.cachedAXTrusted = true;
        return s;
    });
    server->stop();
    auto after = server->withStateForTesting([](NetworkServer::ServerState& s) { return s; });
    EXPECT_TRUE(after.latestUDPByDevice.empty());
    EXPECT_TRUE(after.heartbeatProbeInFlightByDevice.empty());
    EXPECT_TRUE(after.lastMediaActiveByDevice.empty());
    EXPECT_TRUE(after.lastSessionStateByDevice.empty());
    EXPECT_TRUE(after.lastSiriStateSentByDevice.empty());
    EXPECT_FALSE(after.wirelessSpeakerDeviceID);
    EXPECT_EQ(after.lastActivityEmitNs, 0u);
    EXPECT_FALSE(after.lastReportedTransport);
    EXPECT_EQ(after.cachedAXTrusted, std::optional<bool>(true));
    EXPECT_EQ(after.macName, "Test Mac");
    EXPECT_FALSE(after.tcpListener);
    EXPECT_FALSE(after.udpListener);
    for (auto gen :
         {&NetworkServer::ServerState::startGeneration, &NetworkServer::ServerState::siriBroadcastGen,
          &NetworkServer::ServerState::micDemandBroadcastGen,
          &NetworkServer::ServerState::micStateBroadcastGen,
          &NetworkServer::ServerState::camDemandBroadcastGen,
          &NetworkServer::ServerState::camStateBroadcastGen, &NetworkServer::ServerState::sessionBroadcastGen,
          &NetworkServer::ServerState::mediaBroadcastGen}) {
        EXPECT_EQ(after.*gen, before.*gen + 1);
    }
}

TEST_F(NetworkServerTest, ASecondProcessCannotBindTheUDPPortWhileTheServerRuns) {
    ASSERT_TRUE(startAny().ok());
    uint16_t port = server->udpPort();
    // Even asking for every kind of sharing, another process is refused the port.
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in addr = anyIPv4(port);
        int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::_exit(rc == 0 ? 0 : (errno == EADDRINUSE ? 3 : 4));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// ---- advertisement ----

TEST_F(NetworkServerTest, BothServicesAreAdvertisedWithTheirRecords) {
    struct Case {
        const char* name;
        SessionSecurityState security;
        std::optional<std::string> ip;
        const char* mode;
    };
    const Case cases[] = {
        {"desktop", {}, "192.0.2.10", "d"},
        {"locked", {false, true, false}, "192.0.2.10", "l"},
        {"login window", {true, false, false}, "192.0.2.10", "p"},
        {"no IPv4 address", {}, std::nullopt, "d"},
    };
    const auto& track = TLTrackConfig::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.injectionEngine->setSessionSecurityState(c.security);
        fakes.primaryIPv4->withLock([&](auto& ip) { ip = c.ip; });
        ASSERT_TRUE(startAny().ok());
        std::string m = c.mode;
        std::string udpPort = std::to_string(server->udpPort());
        std::string tcpPort = std::to_string(server->tcpPort());

        auto udp = fakes.advertiser->serviceOfType(track.bonjourUDPService);
        ASSERT_TRUE(udp);
        EXPECT_EQ(udp->name, "Test Mac");
        EXPECT_EQ(udp->port, server->udpPort());
        EXPECT_EQ(describeTXTRecord(udp->txt), "v=2 os=mac m=" + m + " n=Test Mac");

        auto tcp = fakes.advertiser->serviceOfType(track.bonjourTCPService);
        ASSERT_TRUE(tcp);
        EXPECT_EQ(tcp->port, server->tcpPort());
        std::string ip = c.ip ? " ip=" + *c.ip : "";
        EXPECT_EQ(describeTXTRecord(tcp->txt),
                  "v=2 os=mac m=" + m + " udp=" + udpPort + " tcp=" + tcpPort + ip + " n=Test Mac");
        EXPECT_EQ(server->withStateForTesting([](auto& s) { return s.lastBonjourSessionMode; }),
                  parseLenient(std::string_view(m)));
        server->stop();
        EXPECT_TRUE(fakes.advertiser->services().empty());
    }
}

TEST_F(NetworkServerTest, WithBonjourOffNothingIsAdvertised) {
    ASSERT_TRUE(startAny(false).ok());
    EXPECT_TRUE(fakes.advertiser->calls().empty());
    EXPECT_FALSE(server->withStateForTesting([](auto& s) { return s.enableBonjour; }));
}

TEST_F(NetworkServerTest, AFailedAdvertisementLeavesTheListenersServing) {
    fakes.advertiser->setUnavailable("daemon not running");
    auto result = startAny();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(server->isRunning());
    EXPECT_GE(connectTCP(server->tcpPort()).get(), 0);

    // Once the daemon is back, a new record is published rather than lost.
    fakes.advertiser->setUnavailable(std::nullopt);
    auto listener = server->withStateForTesting([](auto& s) { return s.udpListener; });
    listener->advertise(bonjourUDPTXTRecord(CVSessionMode::locked, "Test Mac"));
    auto udp = fakes.advertiser->serviceOfType(TLTrackConfig::current().bonjourUDPService);
    ASSERT_TRUE(udp);
    EXPECT_EQ(describeTXTRecord(udp->txt), "v=2 os=mac m=l n=Test Mac");
}

TEST(NetworkServerWithoutDaemon, ServesWhenAvahiCannotBeReached) {
    TempDir dir;
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string saved = previous ? previous : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    {
        FakeNetworkServices fakes;
        auto services = fakes.services();
        services.serviceAdvertiser = std::make_shared<AvahiServiceAdvertiser>();
        auto server = NetworkServer::create(services);
        auto result = server->start(0, 0, true, 15, 5);
        ASSERT_TRUE(result.ok());
        EXPECT_GE(connectTCP(result.ports->tcpPort).get(), 0);
        EXPECT_FALSE(canBind(SOCK_DGRAM, result.ports->udpPort));
        server->stop();
    }
    if (previous) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

// Forwards to another advertiser; runs a hook once, after the next TXT record update.
class HookedAdvertiser final : public ServiceAdvertiser {
  public:
    explicit HookedAdvertiser(std::shared_ptr<ServiceAdvertiser> inner) : inner_(std::move(inner)) {}
    PublishResult publish(const ServiceDescription& service, EventHandler onEvent) override {
        return inner_->publish(service, std::move(onEvent));
    }
    AdvertiserResult updateTXTRecord(ServiceAdvertisementID id, const ServiceTXTRecord& txt) override {
        AdvertiserResult result = inner_->updateTXTRecord(id, txt);
        if (auto hook = std::exchange(afterUpdate, nullptr)) hook();
        return result;
    }
    void withdraw(ServiceAdvertisementID id) override { inner_->withdraw(id); }
    std::function<void()> afterUpdate;

  private:
    std::shared_ptr<ServiceAdvertiser> inner_;
};

TEST_F(NetworkServerTest, TheListenerCanBeUsedDuringAnAdvertiserCallAndAWithdrawalThenIsNotLost) {
    auto advertiser = std::make_shared<HookedAdvertiser>(fakes.advertiser);
    auto services = fakes.services();
    services.serviceAdvertiser = advertiser;
    server = NetworkServer::create(services);
    ASSERT_TRUE(startAny().ok());
    auto listener = server->withStateForTesting([](auto& s) { return s.tcpListener; });
    auto record = bonjourTCPTXTRecord(CVSessionMode::locked, 1, 2, std::nullopt, "Test Mac");
    std::optional<ServiceTXTRecord> seen;
    advertiser->afterUpdate = [&] {
        seen = listener->advertisedTXTRecord();
        listener->cancel();
    };
    listener->advertise(record);
    EXPECT_EQ(seen, record);
    EXPECT_FALSE(fakes.advertiser->serviceOfType(TLTrackConfig::current().bonjourTCPService));
    EXPECT_TRUE(fakes.advertiser->serviceOfType(TLTrackConfig::current().bonjourUDPService));
}

TEST_F(NetworkServerTest, ANewRecordReplacesTheAdvertisedOne) {
    ASSERT_TRUE(startAny().ok());
    auto listener = server->withStateForTesting([](auto& s) { return s.tcpListener; });
    fakes.advertiser->clearCalls();
    auto record = bonjourTCPTXTRecord(CVSessionMode::locked, 1, 2, std::nullopt, "Test Mac");
    listener->advertise(record);
    ASSERT_EQ(fakes.advertiser->calls().size(), 1u);
    EXPECT_TRUE(fakes.advertiser->calls()[0].starts_with("update "));
    EXPECT_EQ(listener->advertisedTXTRecord(), record);
    EXPECT_EQ(fakes.advertiser->serviceOfType(TLTrackConfig::current().bonjourTCPService)->txt, record);
}

// ---- connections ----

TEST_F(NetworkServerTest, TCPConnectionsBeyondSixtyFourAreRefusedUntilOneGoes) {
    auto handler = std::make_shared<HoldingHandler>();
    server->setConnectionHandler(handler);
    ASSERT_TRUE(startAny().ok());
    std::vector<Fd> clients;
    for (int i = 0; i < 64; ++i) clients.push_back(connectTCP(server->tcpPort()));
    ASSERT_TRUE(waitUntil([&] { return handler->serving() == 64; }));

    Fd refused = connectTCP(server->tcpPort());
    EXPECT_TRUE(closedByPeer(refused.get(), guard));
    EXPECT_EQ(handler->served(), 64);

    clients.front().reset();
    ASSERT_TRUE(waitUntil([&] {
        return server->withStateForTesting([](auto& s) { return s.activeTCPConnections.size(); }) == 63;
    }));
    Fd next = connectTCP(server->tcpPort());
    EXPECT_TRUE(waitUntil([&] { return handler->served() == 65; }));
    EXPECT_FALSE(closedByPeer(next.get(), 50ms));
}

TEST_F(NetworkServerTest, AFullRegistryGivesTheSlotOfTheOldestPeerWithoutARequestHeadToANewcomer) {
    auto handler = std::make_shared<HoldingHandler>(false, true);
    server->setConnectionHandler(handler);
    ASSERT_TRUE(startAny().ok());
    std::vector<Fd> clients;
    for (int i = 0; i < 64; ++i) clients.push_back(connectTCP(server->tcpPort()));
    ASSERT_TRUE(waitUntil([&] { return handler->serving() == 64; }));
    // The four oldest have a request under way; the fifth is the oldest without one.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(::send(clients[i].get(), "G", 1, 0), 1);
    ASSERT_TRUE(waitUntil([&] { return handler->heads() == 4; }));

    Fd newcomer = connectTCP(server->tcpPort());
    EXPECT_TRUE(closedByPeer(clients[4].get(), guard));
    EXPECT_TRUE(waitUntil([&] { return handler->served() == 65; }));
    EXPECT_FALSE(closedByPeer(newcomer.get(), 50ms));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(closedByPeer(clients[i].get(), 0ms)) << i;
    EXPECT_FALSE(closedByPeer(clients[5].get(), 0ms));

    // Once every slot has a request under way, a newcomer is refused and nobody else goes.
    for (size_t i = 5; i < clients.size(); ++i) ASSERT_EQ(::send(clients[i].get(), "G", 1, 0), 1);
    ASSERT_EQ(::send(newcomer.get(), "G", 1, 0), 1);
    ASSERT_TRUE(waitUntil([&] { return handler->heads() == 64; }));
    Fd refused = connectTCP(server->tcpPort());
    EXPECT_TRUE(closedByPeer(refused.get(), guard));
    EXPECT_EQ(handler->served(), 65);
    EXPECT_EQ(handler->serving(), 64);
}

// A refused connection, or one nobody serves, leaves nothing behind: no connection object, no timer
// wait, so the queues are idle at once and the server goes without waiting out their time-out.
TEST_F(NetworkServerTest, RefusedAndUnservedConnectionsLeaveNothingBehind) {
    struct Case {
        const char* name;
        bool holdSixtyFour;
        int connections;
    };
    const Case cases[] = {
        {"over the cap", true, 20'000},
        {"no handler", false, 2'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t forcedBefore = NetworkServer::queueStopsForcedForTesting();
        const size_t liveBefore = HttpConnection::liveCount();
        auto handler = c.holdSixtyFour ? std::make_shared<HoldingHandler>() : nullptr;
        server->setConnectionHandler(handler);
        ASSERT_TRUE(startAny().ok());
        std::vector<Fd> held;
        if (handler) {
            for (int i = 0; i < 64; ++i) held.push_back(connectTCP(server->tcpPort()));
            ASSERT_TRUE(waitUntil([&] { return handler->serving() == 64; }));
        }
        const size_t liveHeld = liveBefore + held.size();

        for (int i = 0; i < c.connections; ++i) {
            Fd client = connectTCP(server->tcpPort());
            ASSERT_GE(client.get(), 0) << i;
            ASSERT_TRUE(closedByPeer(client.get(), guard)) << i;
        }
        EXPECT_TRUE(waitUntil([&] { return HttpConnection::liveCount() == liveHeld; }))
            << HttpConnection::liveCount() << " alive, " << liveHeld << " expected";
        EXPECT_EQ(server->withStateForTesting([](auto& s) { return s.activeTCPConnections.size(); }),
                  held.size());
        if (handler) {
            EXPECT_EQ(handler->served(), 64);
        }

        server->stop();
        server.reset();
        EXPECT_EQ(NetworkServer::queueStopsForcedForTesting(), forcedBefore);
        EXPECT_EQ(HttpConnection::liveCount(), liveBefore);
        server = NetworkServer::create(fakes.services());
    }
}

TEST_F(NetworkServerTest, WithoutAHandlerAConnectionIsClosedAndLeavesTheRegistry) {
    ASSERT_TRUE(startAny().ok());
    Fd client = connectTCP(server->tcpPort());
    EXPECT_TRUE(closedByPeer(client.get(), guard));
    EXPECT_TRUE(waitUntil(
        [&] { return server->withStateForTesting([](auto& s) { return s.activeTCPConnections.empty(); }); }));
}

TEST_F(NetworkServerTest, AConnectionHandedOverStaysOpenAfterItsTaskAndAfterAStop) {
    server->setConnectionHandler(std::make_shared<HoldingHandler>(true));
    ASSERT_TRUE(startAny().ok());
    Fd client = connectTCP(server->tcpPort());
    ASSERT_TRUE(waitUntil(
        [&] { return server->withStateForTesting([](auto& s) { return s.activeTCPConnections.empty(); }); }));
    EXPECT_FALSE(closedByPeer(client.get(), 50ms));
    server->stop();
    EXPECT_FALSE(closedByPeer(client.get(), 50ms));
}

TEST_F(NetworkServerTest, UDPFlowsAreOnePerSourceAndBeyondSixtyFourAreRefused) {
    ASSERT_TRUE(startAny().ok());
    auto flowCount = [&] {
        return server->withStateForTesting([](auto& s) { return s.activeUDPConnections.size(); });
    };
    std::vector<std::unique_ptr<SimulatedPhone>> phones;
    for (int i = 0; i < 64; ++i) phones.push_back(authenticatedUDPPhone());
    ASSERT_TRUE(waitUntil([&] { return flowCount() == 64; }));
    // More datagrams from a known source make no new flow.
    const uint8_t junk = 'y';
    phones[0]->sendFrame(std::span(&junk, 1));

    auto extra = authenticatedUDPPhone(false);
    server->drainQueues();
    EXPECT_EQ(flowCount(), 64u);

    auto first = server->withStateForTesting([](auto& s) { return s.activeUDPConnections.begin()->second; });
    EXPECT_EQ(server->withStateForTesting([&](auto& s) { return s.udpTransportCache.at(first->id()); }),
              CVTransportKind::lan);
    server->removeConnection(first->id());
    first->cancel();
    extra->sendPacket(CVPacket::move{0, 0, 2});
    EXPECT_TRUE(waitUntil([&] { return flowCount() == 64; }));
}

// Removing a flow tells the aura service whether phones remain, stops the speaker when its phone
// went, and releases held input when no flow is left.
TEST_F(NetworkServerTest, RemovingFlowsHasItsSideEffectsOnlyForTheLastOrTheSpeakersPhone) {
    ASSERT_TRUE(startAny().ok());
    auto phoneA = authenticatedUDPPhone();
    auto phoneB = authenticatedUDPPhone();
    ASSERT_TRUE(waitUntil([&] {
        return server->withStateForTesting([](auto& s) { return s.activeUDPConnections.size(); }) == 2;
    }));
    auto flows = server->withStateForTesting([](NetworkServer::ServerState& s) {
        std::vector<std::shared_ptr<UdpFlow>> out;
        for (auto& [id, flow] : s.activeUDPConnections) out.push_back(flow);
        s.latestUDPByDevice["A"] = out[0];
        s.latestUDPByDevice["B"] = out[1];
        for (auto& flow : out) s.authenticatedUDPConnections.insert(flow->id());
        s.wirelessSpeakerDeviceID = "B";
        return out;
    });
    fakes.wirelessSpeakerService->setActive(true);
    fakes.log->clear();

    server->removeConnection(flows[0]->id());
    EXPECT_EQ(fakes.log->lines(), (std::vector<std::string>{"aura.clients 1"}));
    EXPECT_EQ(server->withStateForTesting([](auto& s) { return s.wirelessSpeakerDeviceID; }), "B");

    fakes.log->clear();
    server->removeConnection(flows[1]->id());
    EXPECT_EQ(fakes.log->lines(), (std::vector<std::string>{"aura.clients 0", "speaker.clientDisconnected",
                                                            "injection.releaseAll"}));
    auto state = server->withStateForTesting([](NetworkServer::ServerState& s) { return s; });
    EXPECT_TRUE(state.latestUDPByDevice.empty());
    EXPECT_TRUE(state.authenticatedUDPConnections.empty());
    EXPECT_TRUE(state.udpTransportCache.empty());
    EXPECT_FALSE(state.wirelessSpeakerDeviceID);

    // A flow already superseded (no longer registered) has no side effects at all.
    fakes.log->clear();
    server->removeConnection(flows[1]->id());
    EXPECT_TRUE(fakes.log->lines().empty());
}

TEST_F(NetworkServerTest, ASpeakersPhoneGoingStopsTheSpeakerWhileOthersStay) {
    ASSERT_TRUE(startAny().ok());
    auto phoneA = authenticatedUDPPhone();
    auto phoneB = authenticatedUDPPhone();
    ASSERT_TRUE(waitUntil([&] {
        return server->withStateForTesting([](auto& s) { return s.activeUDPConnections.size(); }) == 2;
    }));
    auto speakerFlow = server->withStateForTesting([](NetworkServer::ServerState& s) {
        auto it = s.activeUDPConnections.begin();
        s.latestUDPByDevice["A"] = it->second;
        s.latestUDPByDevice["B"] = std::next(it)->second;
        s.wirelessSpeakerDeviceID = "A";
        return it->second;
    });
    // Not running yet: a start of that phone may still wait to be applied, and the stop replaces it.
    fakes.wirelessSpeakerService->setActive(false);
    fakes.log->clear();
    server->removeConnection(speakerFlow->id());
    EXPECT_EQ(fakes.log->lines(), (std::vector<std::string>{"aura.clients 1", "speaker.clientDisconnected"}));
}

// ---- failures after the start ----

// Finds this process's listening TCP socket on the port.
int listeningSocketOn(uint16_t port) {
    for (int fd = 3; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
        sockaddr_storage addr{};
        socklen_t addrLen = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) != 0) continue;
        uint16_t bound = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        if (bound == port) return fd;
    }
    return -1;
}

TEST_F(NetworkServerTest, AListenerThatFailsAfterTheStartIsReportedAndTheServerStops) {
    std::promise<NetworkServerError> reported;
    server->setOnListenerFailure([&](const NetworkServerError& error) { reported.set_value(error); });
    ASSERT_TRUE(startAny().ok());
    int fd = listeningSocketOn(server->tcpPort());
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_RDWR);  // a pending accept now fails

    auto future = reported.get_future();
    ASSERT_EQ(future.wait_for(guard), std::future_status::ready);
    EXPECT_TRUE(future.get().is<network_server_error::listenerFailed>());
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->tcpPort(), 0);
}

}  // namespace
}  // namespace tavlin
