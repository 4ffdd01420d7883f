#pragma once

// The UDP listener of a server's packet channel: binds, advertises, takes the waiting datagrams a
// batch at a time and hands them to its flow demultiplexer. It knows no server; the host decides
// which sources get a flow and what their datagrams do. Brings in Asio's endpoint with the
// demultiplexer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/transport/server/network_connection.h"
#include "TavlinMac/transport/server/network_server_error.h"
#include "TavlinMac/transport/server/udp_flow_demux.h"

namespace asio {
class io_context;
}

namespace tavlin {

class UdpListener : public NetworkListener {
  public:
    // The demultiplexer's host, told on the listener's queue also when the socket fails for good after
    // the start; nothing more is received then.
    class Host : public UdpFlowDemux::Host {
      public:
        virtual void listenerFailed(const NetworkListener& listener, const NetworkServerError& error) = 0;
    };

    // A listener on `io` (one thread), not bound yet, with at most `maxFlows` flows, whose service is
    // `serviceName` of `serviceType` (no advertiser: records are kept, nothing is published).
    static std::shared_ptr<UdpListener> create(asio::io_context& io, std::shared_ptr<Host> host,
                                               std::shared_ptr<ServiceAdvertiser> advertiser,
                                               std::string serviceName, std::string serviceType,
                                               size_t maxFlows);

    // Binds every address on the port (0: any port), with no address reuse of any kind. Once only.
    virtual std::optional<NetworkServerError> open(uint16_t port) = 0;
    // Receives until cancelled or failed.
    virtual void startReceiving() = 0;
};

}  // namespace tavlin
