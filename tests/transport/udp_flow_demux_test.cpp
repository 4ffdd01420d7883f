// The UDP flow demultiplexer on its own: which sources get a flow, how many, and when a source's
// flow stops taking its datagrams. No socket: datagrams are handed in, sends are recorded.
#include "TavlinMac/transport/server/udp_flow_demux.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavlin {
namespace {

using Source = UdpFlowDemux::Source;

Source source(uint16_t port) {
    return Source(asio::ip::address_v4::loopback(), port);
}

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Records what it is told; a datagram from a new source is admitted when its text is "ok" (the
// stand-in for "it authenticated"), and the new flow is refused again when `refuse` says so.
class RecordingHost final : public UdpFlowDemux::Host {
  public:
    void flowReceived(std::span<const uint8_t> datagram, const std::shared_ptr<UdpFlow>& flow) override {
        log.push_back("flow " + std::to_string(flow->id()) + " " +
                      std::string(datagram.begin(), datagram.end()));
    }

    void newSourceReceived(std::span<const uint8_t> datagram,
                           const UdpFlowDemux::MakeFlow& makeFlow) override {
        const std::string text(datagram.begin(), datagram.end());
        if (text != "ok") {
            log.push_back("stray " + text);
            return;
        }
        auto flow = makeFlow();
        if (!flow) {
            log.push_back("full");
            return;
        }
        if (makeFlow()) log.push_back("made twice");
        if (refuse) {
            flow->cancel();
            log.push_back("refused");
            return;
        }
        flows.push_back(flow);
        log.push_back("made " + std::to_string(flow->id()));
    }

    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::vector<std::shared_ptr<UdpFlow>> flows;
    bool refuse = false;
};

struct Sent {
    Source to;
    std::vector<uint8_t> datagram;
    bool operator==(const Sent&) const = default;
};

class UdpFlowDemuxTest : public ::testing::Test {
  protected:
    std::shared_ptr<UdpFlowDemux> make(size_t maxFlows) {
        return UdpFlowDemux::create(
            host,
            [this](const Source& to, std::vector<uint8_t> datagram) {
                sent.push_back({to, datagram});
            },
            maxFlows);
    }

    void deliver(UdpFlowDemux& demux, const std::string& text, uint16_t port) {
        const auto datagram = bytes(text);
        demux.deliver(datagram, source(port));
    }

    std::string id(size_t flow) const { return std::to_string(host->flows.at(flow)->id()); }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::vector<Sent> sent;
};

TEST_F(UdpFlowDemuxTest, ASourceGetsAFlowOnlyWhenTheHostMakesOneAndKeepsIt) {
    auto demux = make(4);
    // Not proved: nothing is kept for the source, so its next datagram is a new source's again.
    deliver(*demux, "forged", 5000);
    deliver(*demux, "forged", 5000);
    // Made but refused: cancelling takes the flow out at once.
    host->refuse = true;
    deliver(*demux, "ok", 5000);
    EXPECT_EQ(host->takeLog(), (std::vector<std::string>{"stray forged", "stray forged", "refused"}));
    EXPECT_EQ(demux->flowCount(), 0u);

    host->refuse = false;
    deliver(*demux, "ok", 5000);
    // From now on the source's datagrams, good or bad, go to its flow; another port is another source.
    deliver(*demux, "forged", 5000);
    deliver(*demux, "next", 5000);
    deliver(*demux, "forged", 5001);
    EXPECT_EQ(host->takeLog(), (std::vector<std::string>{"made " + id(0), "flow " + id(0) + " forged",
                                                         "flow " + id(0) + " next", "stray forged"}));
    EXPECT_EQ(demux->flowCount(), 1u);
    EXPECT_EQ(host->flows[0]->transportPeer().host, "127.0.0.1");
}

TEST_F(UdpFlowDemuxTest, AtMostMaxFlowsTakeDatagramsAndACancelledFlowGivesItsPlaceAndItsSourceBack) {
    auto demux = make(2);
    deliver(*demux, "ok", 6000);
    deliver(*demux, "ok", 6001);
    deliver(*demux, "ok", 6002);
    EXPECT_EQ(host->takeLog(), (std::vector<std::string>{"made " + id(0), "made " + id(1), "full"}));
    EXPECT_EQ(demux->flowCount(), 2u);

    // A cancel from any owner, more than once: the flow's place goes to the next proved source, and
    // its own source's next datagram is a new source's.
    host->flows[0]->cancel();
    host->flows[0]->cancel();
    EXPECT_EQ(demux->flowCount(), 1u);
    deliver(*demux, "ok", 6002);
    deliver(*demux, "late", 6000);
    deliver(*demux, "still", 6001);
    EXPECT_EQ(host->takeLog(),
              (std::vector<std::string>{"made " + id(2), "stray late", "flow " + id(1) + " still"}));
    EXPECT_EQ(demux->flowCount(), 2u);
}

TEST_F(UdpFlowDemuxTest, FlowsSendToTheirSourceUntilCancelledAndACloseEndsEveryFlowsDatagrams) {
    auto demux = make(4);
    deliver(*demux, "ok", 7000);
    deliver(*demux, "ok", 7001);
    host->takeLog();
    host->flows[0]->send(bytes("a"));
    host->flows[1]->send(bytes("b"));
    host->flows[1]->cancel();
    host->flows[1]->send(bytes("lost"));
    EXPECT_EQ(sent, (std::vector<Sent>{{source(7000), bytes("a")}, {source(7001), bytes("b")}}));

    demux->close();
    EXPECT_EQ(demux->flowCount(), 0u);
    deliver(*demux, "after", 7000);
    deliver(*demux, "ok", 7002);
    EXPECT_TRUE(host->takeLog().empty());
    EXPECT_EQ(demux->flowCount(), 0u);

    // A flow outliving its demultiplexer neither sends nor fails.
    auto flow = host->flows[0];
    demux.reset();
    flow->send(bytes("gone"));
    flow->cancel();
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace tavlin
