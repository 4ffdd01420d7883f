// The agent server's life on a manual clock: the busy-port rule, its records, the caps of both
// registries, and a stop that comes while a start waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>

#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"
#include "kit/track_config.h"
#include "tests/prelogin/pre_login_fixture.h"
#include "tests/support/loopback_port.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;

using Socket = OwnedDescriptor;
uint16_t portOf(int fd) {
    return localPortOf(fd);
}

Socket connectTo(uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
    return s;
}

// Whether the server closed the connection (within a generous bound: only a lost close waits it out).
bool closedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20'000) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Holds every connection until its peer or the server ends it; a connection has a complete request
// head once its peer sent a byte.
class HoldingHandler final : public TcpConnectionHandler {
  public:
    HttpTimeouts timeouts() const override {
        HttpTimeouts held;
        held.headReceive = holdFor;
        held.bodyReceive = holdFor;
        held.bodyMinBytesPerSecond = 0;
        return held;
    }

    asio::awaitable<bool> handleConnection(std::shared_ptr<HttpConnection> connection) override {
        ++served_;
        for (;;) {
            const ReceiveStatus status = co_await connection->receiveTCPChunk(holdFor);
            if (status != ReceiveStatus::received) break;
            if (!connection->hasCompletedRequestHead()) {
                connection->startBody();
                ++heads_;
            }
            connection->buffer().consume(connection->buffer().size());
        }
        co_return false;
    }

    int served() const { return served_.load(); }
    int heads() const { return heads_.load(); }

  private:
    static constexpr double holdFor = 24 * 3600.0;
    std::atomic<int> served_{0};
    std::atomic<int> heads_{0};
};

class PreLoginLifecycleTest : public PreLoginServerTest {
  protected:
    void SetUp() override {
        build();
        server->setListenerAttemptObserverForTesting([this](std::string_view kind, uint16_t port,
                                                            const std::optional<NetworkServerError>& error) {
            std::lock_guard lock(attemptsMutex);
            attempts.push_back({std::string(kind) + " " + std::to_string(port) + (error ? " failed" : " ok"),
                                clock->monotonic()});
        });
    }

    struct Attempt {
        std::string line;
        double at;
    };
    std::vector<std::string> attemptLines() {
        std::lock_guard lock(attemptsMutex);
        std::vector<std::string> out;
        for (const auto& a : attempts) out.push_back(a.line);
        return out;
    }

    std::mutex attemptsMutex;
    std::vector<Attempt> attempts;
};

TEST_F(PreLoginLifecycleTest, AHeldPortIsTriedFifteenTimesApartThenAnyPortWhichTheRecordCarries) {
    const Socket blocker = occupyPort(SOCK_STREAM);
    const uint16_t busy = portOf(blocker.get());
    const auto result = server->start(busy, 0, true, 15, 150);
    ASSERT_TRUE(result.ok());
    EXPECT_NE(result.ports->tcpPort, busy);

    std::vector<Attempt> tcp;
    for (const auto& a : attempts) {
        if (a.line.rfind("tcp", 0) == 0) tcp.push_back(a);
    }
    ASSERT_EQ(tcp.size(), 16u);
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(tcp[i].line, "tcp " + std::to_string(busy) + " failed");
    for (size_t i = 1; i < 15; ++i) EXPECT_NEAR(tcp[i].at - tcp[i - 1].at, 0.150, 1e-6);
    EXPECT_EQ(tcp[15].line, "tcp 0 ok");
    EXPECT_NEAR(tcp[15].at, tcp[14].at, 1e-6);  // no pause before any port

    const auto service = advertiser->serviceOfType(TLTrackConfig::current().bonjourTCPService);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->port, result.ports->tcpPort);
    EXPECT_EQ(describeTXTRecord(service->txt), "v=2 m=p udp=" + std::to_string(result.ports->udpPort) +
                                                   " tcp=" + std::to_string(result.ports->tcpPort) +
                                                   " ip=192.168.1.20 n=Desk");
    const auto udp = advertiser->serviceOfType(TLTrackConfig::current().bonjourUDPService);
    ASSERT_TRUE(udp);
    EXPECT_EQ(describeTXTRecord(udp->txt), "v=2 n=Desk m=p");
}

TEST_F(PreLoginLifecycleTest, PortZeroTakesAnyPortWithoutRetries) {
    const auto result = server->start(0, 0, true, 15, 150);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(attemptLines(), (std::vector<std::string>{"udp 0 ok", "tcp 0 ok"}));
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->udpPort(), result.ports->udpPort);
    // Published without "tcp", then again with the port bound.
    const auto calls = advertiser->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[1].find(" udp=" + std::to_string(result.ports->udpPort) + " ip="), std::string::npos)
        << calls[1];
    EXPECT_NE(calls[2].find(" tcp=" + std::to_string(result.ports->tcpPort) + " "), std::string::npos)
        << calls[2];
}

TEST_F(PreLoginLifecycleTest, WithoutBonjourNothingIsPublished) {
    ASSERT_TRUE(server->start(0, 0, false).ok());
    EXPECT_TRUE(advertiser->calls().empty());
}

TEST_F(PreLoginLifecycleTest, AStopDuringARetryPauseCancelsTheStartAndLeavesNothingOpen) {
    const Socket blocker = occupyPort(SOCK_STREAM);
    const uint16_t busy = portOf(blocker.get());
    // The manual clock moves itself by each pause: the third pause is where the stop comes.
    int moves = 0;
    const auto subscription = clock->observeMoves([&] {
        if (++moves == 3) server->stop();
    });
    const auto result = server->start(busy, 0, true, 15, 150);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->udpPort(), 0);
    const auto lines = attemptLines();
    ASSERT_EQ(lines.size(), 4u);  // UDP, then three tries of the busy port
    EXPECT_EQ(lines.back(), "tcp " + std::to_string(busy) + " failed");
    // The UDP listener that stood is closed again and its service withdrawn.
    const auto calls = advertiser->calls();
    ASSERT_FALSE(calls.empty());
    std::istringstream publish(calls[0]);
    std::string verb, name, type;
    int udpPort = 0;
    publish >> verb >> name >> type >> udpPort;
    EXPECT_EQ(type, TLTrackConfig::current().bonjourUDPService);
    EXPECT_TRUE(canBindPort(SOCK_DGRAM, static_cast<uint16_t>(udpPort)));
    EXPECT_TRUE(advertiser->services().empty());
}

TEST_F(PreLoginLifecycleTest, TheStopWritesTheSequenceFloorsBesideTheUsersFolder) {
    const auto floors = dir.path() / "prelogin_seq_floors.json";
    start();
    ASSERT_TRUE(store->nextServerSequence("phone-1"));
    server->stop();
    EXPECT_NE(readTextFile(floors).find("\"phone-1\""), std::string::npos);
}

TEST_F(PreLoginLifecycleTest, AFullTCPRegistryGivesTheOldestSlotWithoutAHeadToANewcomer) {
    auto handler = std::make_shared<HoldingHandler>();
    server->setConnectionHandler(handler);
    start();
    const uint16_t port = server->tcpPort();
    std::vector<Socket> held;
    for (size_t i = 0; i < PreLoginServer::maxConnectionsPerKind; ++i) {
        held.push_back(connectTo(port));
        ASSERT_GE(held.back().get(), 0);
        ASSERT_TRUE(waitUntil([&] { return handler->served() == static_cast<int>(i + 1); }));
        // All but the first two send a request head.
        if (i >= 2) {
            ASSERT_EQ(::send(held.back().get(), "G", 1, 0), 1);
            ASSERT_TRUE(waitUntil([&] { return handler->heads() == static_cast<int>(i - 1); }));
        }
    }
    // Two newcomers take the slots of the two without a head, oldest first; each sends its head.
    for (int newcomer = 0; newcomer < 2; ++newcomer) {
        Socket s = connectTo(port);
        ASSERT_TRUE(closedByServer(held[static_cast<size_t>(newcomer)].get()));
        ASSERT_EQ(::send(s.get(), "G", 1, 0), 1);
        ASSERT_TRUE(waitUntil([&] { return handler->heads() == 62 + 1 + newcomer; }));
        held.push_back(std::move(s));
    }
    // Every slot has a request now: the next one is refused.
    Socket refused = connectTo(port);
    EXPECT_TRUE(closedByServer(refused.get()));
    EXPECT_EQ(server->withStateForTesting(
                  [](const PreLoginServer::State& s) { return s.activeTCPConnections.size(); }),
              PreLoginServer::maxConnectionsPerKind);
}

TEST_F(PreLoginLifecycleTest, WithoutAHandlerAConnectionIsClosedAtOnce) {
    start();
    Socket s = connectTo(server->tcpPort());
    EXPECT_TRUE(closedByServer(s.get()));
}

class PreLoginFlowCapTest : public PreLoginServerTest {};

TEST_F(PreLoginFlowCapTest, TheSixtyFifthFlowIsRefusedThenAdmittedOnceOneEnds) {
    std::vector<std::string> ids;
    for (size_t i = 0; i <= PreLoginServer::maxConnectionsPerKind; ++i)
        ids.push_back("phone-" + std::to_string(i));
    build(ids);
    start();
    auto beat = [&](SimulatedPhone& p, uint32_t seq) {
        p.sendPacket(CVPacket::heartbeat{seq, 0});
        return p.receivePacket(5.0);
    };
    for (size_t i = 0; i < PreLoginServer::maxConnectionsPerKind; ++i) {
        ASSERT_TRUE(phone(i).connectUDP(server->udpPort()));
        ASSERT_TRUE(beat(phone(i), 1)) << i;
    }
    EXPECT_EQ(flows(), PreLoginServer::maxConnectionsPerKind);
    SimulatedPhone& late = phone(PreLoginServer::maxConnectionsPerKind);
    ASSERT_TRUE(late.connectUDP(server->udpPort()));
    late.sendPacket(CVPacket::heartbeat{1, 0});
    // Datagrams are handled in arrival order: once the first phone is answered, the late one was refused.
    ASSERT_TRUE(beat(phone(0), 2));
    EXPECT_FALSE(late.receivePacket(0.2));
    EXPECT_EQ(flows(), PreLoginServer::maxConnectionsPerKind);

    // One flow ends (its state handler reports it gone): the late phone gets in.
    const auto first = server->withStateForTesting(
        [](const PreLoginServer::State& s) { return s.latestUDPByDevice.at("phone-0"); });
    server->removeConnection(first->id());
    first->cancel();
    EXPECT_TRUE(beat(late, 2));
    EXPECT_EQ(flows(), PreLoginServer::maxConnectionsPerKind);
}

}  // namespace
}  // namespace tavlin
