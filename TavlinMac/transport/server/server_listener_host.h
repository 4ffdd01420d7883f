#pragma once

// What both listeners of a server tell it, forwarded to the server held weakly, so a listener (and
// what it accepted) may outlive its server. Shared by the application's server and the login-window
// agent's; each befriends it. Brings in Asio with the UDP listener: include it only in sources.

#include <memory>
#include <span>

#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"
#include "TavlinMac/transport/server/tcp_listener.h"
#include "TavlinMac/transport/server/udp_listener.h"

namespace tavlin {

// `Server` has connectionHandler_ (a Guarded handler), acceptTCPConnection(connection),
// udpReceiveCompleted(datagram, flow), udpReceivedFromNewSource(datagram, makeFlow) and
// listenerFailed(listener pointer, error).
template <class Server>
class ServerListenerHost final : public TcpListener::Host, public UdpListener::Host {
  public:
    explicit ServerListenerHost(std::weak_ptr<Server> server) : server_(std::move(server)) {}

    HttpTimeouts connectionTimeouts() override {
        auto server = server_.lock();
        auto handler = server ? server->connectionHandler_.snapshot() : nullptr;
        return handler ? handler->timeouts() : HttpTimeouts{};
    }

    void connectionAccepted(std::shared_ptr<AcceptedTcpConnection> connection) override {
        if (auto server = server_.lock()) {
            server->acceptTCPConnection(std::move(connection));
        } else {
            connection->cancel();
        }
    }

    void flowReceived(std::span<const uint8_t> datagram, const std::shared_ptr<UdpFlow>& flow) override {
        if (auto server = server_.lock()) server->udpReceiveCompleted(datagram, flow);
    }

    void newSourceReceived(std::span<const uint8_t> datagram,
                           const UdpFlowDemux::MakeFlow& makeFlow) override {
        if (auto server = server_.lock()) server->udpReceivedFromNewSource(datagram, makeFlow);
    }

    void listenerFailed(const NetworkListener& listener, const NetworkServerError& error) override {
        if (auto server = server_.lock()) server->listenerFailed(&listener, error);
    }

  private:
    std::weak_ptr<Server> server_;
};

}  // namespace tavlin
