#pragma once

// What a server's listeners hand out and what its owner sees of a listener: shared by the
// application's server and the login-window agent's, so nothing here knows either of them.

#include <cstdint>
#include <optional>
#include <vector>

#include "TavlinMac/transport/server/network_interfaces.h"
#include "platform/service_advertiser.h"

namespace tavlin {

// Identity of one accepted connection; never reused within a process.
using ConnectionID = uint64_t;

// An accepted TCP connection or UDP flow.
class NetworkConnection {
  public:
    NetworkConnection();
    virtual ~NetworkConnection() = default;
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    ConnectionID id() const { return id_; }

    // The peer as transport classification reads it.
    virtual TransportPeer transportPeer() const = 0;
    // Closes the connection (a UDP flow stops taking datagrams); safe from any thread, more than once.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;

  private:
    ConnectionID id_;
};

class TcpConnection : public NetworkConnection {
  public:
    // Whether a request head was ever read on it. With the registry full, a newcomer takes the slot of
    // the oldest connection without one.
    virtual bool hasCompletedRequestHead() const = 0;
};

// The datagrams of one phone address and port on the UDP listener.
class UdpFlow : public NetworkConnection {
  public:
    // Sends one complete datagram to the peer; the outcome is ignored and nothing is retried. Any
    // thread; the sends of one thread leave in order.
    virtual void send(std::vector<uint8_t> datagram) = 0;
};

// A TCP or UDP listener of a running server.
class NetworkListener {
  public:
    virtual ~NetworkListener() = default;

    virtual uint16_t port() const = 0;
    // Advertises the listener's DNS-SD service (the Mac's name, its service type, its port) with this
    // record, or replaces the record of the one already advertised. Failures are logged only.
    virtual void advertise(const ServiceTXTRecord& txt) = 0;
    // The record last handed to advertise(); none when the listener was never advertised.
    virtual std::optional<ServiceTXTRecord> advertisedTXTRecord() const = 0;
    // Closes the socket (at once: the port is free when this returns) and withdraws the service.
    virtual void cancel() = 0;
};

}  // namespace tavlin
