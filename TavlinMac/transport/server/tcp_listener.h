#pragma once

// The TCP listener of a server's HTTP side: binds, advertises, accepts, and hands every accepted
// connection to its host. It knows no server; the host decides what is admitted and serves it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/transport/server/network_connection.h"
#include "TavlinMac/transport/server/network_server_error.h"

namespace asio {
class io_context;
}

namespace tavlin {

class HttpConnection;
struct HttpTimeouts;

// An accepted TCP connection: the HTTP connection its server serves.
class AcceptedTcpConnection final : public TcpConnection {
  public:
    // `ioOwner` keeps the socket's io_context alive for as long as the connection lives.
    AcceptedTcpConnection(std::shared_ptr<HttpConnection> http, TransportPeer peer,
                          std::shared_ptr<void> ioOwner);

    const std::shared_ptr<HttpConnection>& http() const { return http_; }

    TransportPeer transportPeer() const override { return peer_; }
    bool hasCompletedRequestHead() const override;
    void cancel() override;
    bool isCancelled() const override;

  private:
    std::shared_ptr<void> ioOwner_;  // before the connection, so it goes after it
    std::shared_ptr<HttpConnection> http_;
    TransportPeer peer_;
    std::atomic<bool> cancelled_{false};
};

class TcpListener : public NetworkListener {
  public:
    // What the listener tells its owner, on the listener's queue. Held for the listener's life, so a
    // host that stands for a server holds that server weakly.
    class Host {
      public:
        virtual ~Host() = default;
        // The deadlines of the connection about to be made of an accepted socket.
        virtual HttpTimeouts connectionTimeouts() = 0;
        // A new connection: the host registers and serves it, or cancels it.
        virtual void connectionAccepted(std::shared_ptr<AcceptedTcpConnection> connection) = 0;
        // The socket failed for good after the start; nothing more is accepted.
        virtual void listenerFailed(const NetworkListener& listener, const NetworkServerError& error) = 0;
    };

    // A listener on `io` (one thread), not bound yet, whose service is `serviceName` of `serviceType`
    // (no advertiser: records are kept, nothing is published). `ioOwner` keeps `io` alive as long as
    // an accepted connection lives.
    static std::shared_ptr<TcpListener> create(asio::io_context& io, std::weak_ptr<void> ioOwner,
                                               std::shared_ptr<Host> host,
                                               std::shared_ptr<ServiceAdvertiser> advertiser,
                                               std::string serviceName, std::string serviceType);

    // Binds every address on the port (0: any port) with address reuse, and listens. Once only.
    virtual std::optional<NetworkServerError> open(uint16_t port) = 0;
    // Accepts until cancelled or failed; a passing shortage (out of descriptors) only pauses it.
    virtual void startAccepting() = 0;
};

}  // namespace tavlin
