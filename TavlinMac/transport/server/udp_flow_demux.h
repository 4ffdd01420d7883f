#pragma once

// One UDP socket serves every phone: its datagrams are told apart by their source address and port,
// one flow per source. Brings in Asio's endpoint; include it only where datagrams are received.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <asio/ip/udp.hpp>

#include "TavlinMac/transport/server/network_connection.h"

namespace tavlin {

class UdpFlowDemux : public std::enable_shared_from_this<UdpFlowDemux> {
  public:
    using Source = asio::ip::udp::endpoint;
    using MakeFlow = std::function<std::shared_ptr<UdpFlow>()>;
    // Sends one datagram from the socket; any thread.
    using Send = std::function<void(const Source& to, std::vector<uint8_t> datagram)>;

    // What the demultiplexer tells its owner, on the thread that delivers. Held for the
    // demultiplexer's life, so a host that stands for a server holds that server weakly.
    class Host {
      public:
        virtual ~Host() = default;
        // A datagram on a flow made earlier; the flow's next datagram comes only after this returns.
        virtual void flowReceived(std::span<const uint8_t> datagram,
                                  const std::shared_ptr<UdpFlow>& flow) = 0;
        // A datagram from a source without a flow. `makeFlow` makes the source's flow, which then takes
        // the source's later datagrams; none when the most flows are taken or the socket is closed. Call
        // it during this call, once, and only when the datagram proved its source, so that forged
        // datagrams from any number of addresses leave nothing behind. Cancelling the flow refuses it.
        virtual void newSourceReceived(std::span<const uint8_t> datagram, const MakeFlow& makeFlow) = 0;
    };

    // Flows send through `send`; at most `maxFlows` take datagrams at once.
    static std::shared_ptr<UdpFlowDemux> create(std::shared_ptr<Host> host, Send send, size_t maxFlows);

    // One datagram from `source`; datagrams are delivered one at a time, in arrival order.
    void deliver(std::span<const uint8_t> datagram, const Source& source);
    // The socket is closed: every flow is forgotten and no flow is made any more. The flows stay with
    // whoever holds them; their sends go to the closed socket.
    void close();
    // The flows taking datagrams now.
    size_t flowCount() const;

  private:
    class Flow;

    UdpFlowDemux(std::shared_ptr<Host> host, Send send, size_t maxFlows);
    std::shared_ptr<UdpFlow> makeFlow(const Source& source);
    // A cancelled flow takes no more datagrams; the next one from its source is a new source's. Only
    // that very flow goes: a newer flow of the source stays.
    void forget(const Source& source, ConnectionID id);

    const std::shared_ptr<Host> host_;
    const Send send_;
    const size_t maxFlows_;
    mutable std::mutex mutex_;
    std::map<Source, std::shared_ptr<Flow>> flows_;
    bool closed_ = false;
};

}  // namespace tavlin
