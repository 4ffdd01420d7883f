// The running server's two services as a browser on the network sees them, through a real
// avahi-daemon in the network namespace of scripts/test-env.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "TavlinMac/transport/server/bonjour_txt.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/track_config.h"
#include "platform/avahi/avahi_service_advertiser.h"
#include "tests/support/avahi_browse.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/mdns_namespace.h"

namespace tavlin {
namespace {

// avahi-browse prints the last item first.
std::vector<std::string> inRecordOrder(std::vector<std::string> printed) {
    std::reverse(printed.begin(), printed.end());
    return printed;
}

class NetworkServerMDNSTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MDNSNamespaceStatus ns = enterMDNSNamespace();
        if (ns.skipReason) GTEST_SKIP() << *ns.skipReason;
        ASSERT_FALSE(ns.error) << *ns.error;
        // Several test processes share the daemon: the name carries the pid.
        name = "Tavlin Server " + std::to_string(getpid());
        // Made only now: the device store starts a thread, and every thread must be inside.
        fakes = std::make_unique<FakeNetworkServices>();
        fakes->systemAudioPowerService->setComputerName(name);
        auto services = fakes->services();
        services.serviceAdvertiser = std::make_shared<AvahiServiceAdvertiser>();
        server = NetworkServer::create(services);
    }

    std::unique_ptr<FakeNetworkServices> fakes;
    std::string name;
    std::shared_ptr<NetworkServer> server;
};

TEST_F(NetworkServerMDNSTest, BothServicesAreFoundWithEveryTXTKeyAndValue) {
    auto result = server->start(0, 0, true, 15, 5);
    ASSERT_TRUE(result.ok());
    const auto& track = TLTrackConfig::current();
    const std::string udp = std::to_string(result.ports->udpPort);
    const std::string tcp = std::to_string(result.ports->tcpPort);

    auto udpService = browseUntil(track.bonjourUDPService, name, [](const auto& s) { return s.has_value(); });
    ASSERT_TRUE(udpService) << "avahi-browse did not find the UDP service";
    EXPECT_EQ(udpService->port, result.ports->udpPort);
    EXPECT_EQ(inRecordOrder(udpService->txt),
              (std::vector<std::string>{"v=2", "os=mac", "m=d", "n=" + name}));

    auto tcpService = browseUntil(track.bonjourTCPService, name, [](const auto& s) { return s.has_value(); });
    ASSERT_TRUE(tcpService) << "avahi-browse did not find the TCP service";
    EXPECT_EQ(tcpService->port, result.ports->tcpPort);
    EXPECT_EQ(inRecordOrder(tcpService->txt),
              (std::vector<std::string>{"v=2", "os=mac", "m=d", "udp=" + udp, "tcp=" + tcp, "ip=192.0.2.10",
                                        "n=" + name}));

    server->stop();
    EXPECT_FALSE(browseUntil(track.bonjourTCPService, name, [](const auto& s) { return !s.has_value(); }));
    EXPECT_FALSE(browseUntil(track.bonjourUDPService, name, [](const auto& s) { return !s.has_value(); }));
}

TEST_F(NetworkServerMDNSTest, TheRecordsChangeWithTheSessionMode) {
    auto result = server->start(0, 0, true, 15, 5);
    ASSERT_TRUE(result.ok());
    const auto& track = TLTrackConfig::current();
    ASSERT_TRUE(browseUntil(track.bonjourTCPService, name, [](const auto& s) { return s.has_value(); }));

    // What a change of the session mode writes into both records.
    auto [tcpListener, udpListener] = server->withStateForTesting([](NetworkServer::ServerState& s) {
        s.lastBonjourSessionMode = CVSessionMode::locked;
        return std::make_pair(s.tcpListener, s.udpListener);
    });
    tcpListener->advertise(bonjourTCPTXTRecord(CVSessionMode::locked, result.ports->udpPort,
                                               result.ports->tcpPort, "192.0.2.10", name));
    udpListener->advertise(bonjourUDPTXTRecord(CVSessionMode::locked, name));

    auto hasLocked = [](const std::optional<BrowsedService>& s) {
        return s && std::find(s->txt.begin(), s->txt.end(), "m=l") != s->txt.end();
    };
    auto tcpService = browseUntil(track.bonjourTCPService, name, hasLocked);
    ASSERT_TRUE(hasLocked(tcpService));
    EXPECT_EQ(tcpService->port, result.ports->tcpPort);
    auto udpService = browseUntil(track.bonjourUDPService, name, hasLocked);
    ASSERT_TRUE(hasLocked(udpService));
    EXPECT_EQ(inRecordOrder(udpService->txt),
              (std::vector<std::string>{"v=2", "os=mac", "m=l", "n=" + name}));
}

}  // namespace
}  // namespace tavlin
