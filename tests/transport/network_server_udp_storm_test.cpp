// A storm of forged datagrams from many loopback sources beside a paired phone: none of it may reach
// the engine, register a flow or cost the phone a packet.
#include <gmock/gmock.h>

#include <array>
#include <functional>

#include "kit/crypto.h"
#include "kit/frame.h"
#include "tests/transport/network_server_udp_fixture.h"

namespace tavlin {
namespace {

class UdpStormTest : public UdpServerTest {};

// Connection ids are handed out in order, one per connection object, so the ids of two made around
// the storm tell whether it made any.
struct IdProbe final : UdpFlow {
    TransportPeer transportPeer() const override { return {}; }
    void cancel() override {}
    bool isCancelled() const override { return true; }
    void send(std::vector<uint8_t>) override {}
};

TEST_F(UdpStormTest, AHundredThousandForgedDatagramsFromThirtyTwoSourcesLeaveThePhoneUntouched) {
    constexpr size_t kStorm = 100'000;
    constexpr size_t kSources = 32;
    // Datagrams let into the server's socket before waiting for it to catch up: well inside the
    // smallest receive buffer, so the kernel drops none and every count below is exact.
    constexpr size_t kRound = 96;

    auto phone = pairPhone("phone-a");
    auto stranger = std::make_unique<SimulatedPhone>("stranger", clock);
    stranger->setSecret(CVCrypto::generateDeviceSecret());
    std::vector<std::unique_ptr<SimulatedPhone>> sources;
    for (size_t i = 0; i < kSources; ++i) {
        sources.push_back(std::make_unique<SimulatedPhone>("source", clock));
        ASSERT_TRUE(sources.back()->connectUDP(server->udpPort()));
    }

    // The phone's own traffic: moves, and a heartbeat now and then. Every frame it sends is kept, so
    // the storm can replay it.
    std::vector<CVPacket> phoneInput;
    std::vector<std::vector<uint8_t>> phoneFrames;
    uint32_t heartbeats = 0;
    auto phoneSends = [&](const CVPacket& packet) {
        phoneFrames.push_back(phone->sealFrame(packet));
        ASSERT_TRUE(phone->sendFrame(phoneFrames.back()));
    };
    auto phoneMoves = [&] {
        phoneInput.push_back(CVPacket::move{1, -1, static_cast<uint16_t>(phoneInput.size())});
        phoneSends(phoneInput.back());
    };
    phoneMoves();
    ASSERT_TRUE(waitUntil([&] { return enginePackets() == 1; }));

    // One kind of forgery per slot, each with the drop it must be counted as.
    using Drops = NetworkServer::DatagramDrops;
    const CVPacket move = CVPacket::move{9, 9, 9};
    struct Kind {
        const char* name;
        std::function<std::vector<uint8_t>(size_t)> frame;
        uint64_t Drops::*reason;
    };
    const std::vector<Kind> forgeries = {
        {"replay of the phone's frames", [&](size_t i) { return phoneFrames[i % phoneFrames.size()]; },
         &Drops::replayed},
        {"flipped tag",
         [&](size_t i) {
             auto f = phone->sealFrame(move, phone->nextFrameSeq());
             f[f.size() - 1 - i % 16] ^= static_cast<uint8_t>(1u << (i % 8));
             return f;
         },
         &Drops::unopened},
        {"wrong direction",
         [&](size_t) {
             return phone->sealFrame(move, phone->nextFrameSeq(),
                                     noncePrefix(CVPacketDirection::serverToClient));
         },
         &Drops::unopened},
        {"unknown hash", [&](size_t i) { return stranger->sealFrame(move, i); }, &Drops::unknownDevice},
        {"truncated",
         [&](size_t i) {
             auto f = phone->sealFrame(move, phone->nextFrameSeq());
             f.resize(i % CVFrameHeader::minimumFrameLength);
             return f;
         },
         &Drops::malformed},
    };

    Drops expected;
    const ConnectionID before = IdProbe().id();
    size_t sent = 0;
    while (sent < kStorm) {
        for (size_t n = 0; n < kRound && sent < kStorm; ++n, ++sent) {
            const Kind& kind = forgeries[sent % forgeries.size()];
            ASSERT_TRUE(sources[sent % kSources]->sendFrame(kind.frame(sent))) << kind.name;
            expected.*kind.reason += 1;
            if (n == kRound / 2) phoneMoves();
        }
        const bool beat = (sent / kRound) % 8 == 0;
        if (beat) phoneSends(CVPacket::heartbeat{3 + heartbeats++, 0});
        // Waits for the server, not for time: the counts move as it handles the datagrams.
        ASSERT_TRUE(waitUntil(
            [&] {
                return server->datagramDrops().total() == expected.total() &&
                       enginePackets() == phoneInput.size();
            },
            30.0))
            << "after " << sent;
        if (beat) {
            const auto answer = phone->receivePacket(10.0);
            ASSERT_TRUE(answer && answer->get<CVPacket::ack>()) << "heartbeat " << heartbeats;
            EXPECT_EQ(answer->get<CVPacket::ack>()->seq, 2 + heartbeats);
        }
    }
    settle();

    EXPECT_EQ(server->datagramDrops(), expected);
    // The engine saw the phone's input, each packet once and in order, and nothing of the storm.
    EXPECT_EQ(fakes.injectionEngine->packets(), phoneInput);
    EXPECT_GT(heartbeats, 100u);
    EXPECT_TRUE(phone->receivePacketsUntilQuiet(0.05).empty());  // one answer per heartbeat
    // The storm made no flow and registered nothing, so nothing was told of sources coming or going.
    EXPECT_EQ(IdProbe().id(), before + 1);
    EXPECT_EQ(registeredFlows(), 1u);
    EXPECT_EQ(fakes.log->count("aura.clients 0"), 0u);
    EXPECT_FALSE(fakes.log->contains("injection.releaseAll"));
}

}  // namespace
}  // namespace tavlin
