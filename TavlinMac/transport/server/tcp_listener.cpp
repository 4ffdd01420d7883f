#include "TavlinMac/transport/server/tcp_listener.h"

#include <chrono>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/server/listener_socket.h"
#include "base/logger.h"

namespace tavlin {

AcceptedTcpConnection::AcceptedTcpConnection(std::shared_ptr<HttpConnection> http, TransportPeer peer,
                                             std::shared_ptr<void> ioOwner)
    : ioOwner_(std::move(ioOwner)), http_(std::move(http)), peer_(std::move(peer)) {}

bool AcceptedTcpConnection::hasCompletedRequestHead() const {
    return http_->hasCompletedRequestHead();
}

void AcceptedTcpConnection::cancel() {
    cancelled_ = true;
    http_->cancel();
}

bool AcceptedTcpConnection::isCancelled() const {
    return cancelled_.load();
}

namespace {

class TcpListenerImpl final : public SocketListener<TcpListener, asio::ip::tcp, asio::ip::tcp::acceptor>,
                              public std::enable_shared_from_this<TcpListenerImpl> {
  public:
    TcpListenerImpl(asio::io_context& io, std::weak_ptr<void> ioOwner, std::shared_ptr<Host> host,
                    std::shared_ptr<ServiceAdvertiser> advertiser, std::string name, std::string type)
        : SocketListener(io, std::move(advertiser), std::move(name), std::move(type)),
          ioOwner_(std::move(ioOwner)),
          host_(std::move(host)) {}

    std::optional<NetworkServerError> open(uint16_t requestedPort) override {
        return openSocket(
            requestedPort,
            [](asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
                acceptor.set_option(asio::socket_base::reuse_address(true), error);
            },
            [](asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
                acceptor.listen(asio::socket_base::max_listen_connections, error);
            });
    }

    void startAccepting() override {
        std::lock_guard lock(mutex_);
        acceptNext();
    }

  private:
    // Under mutex_.
    void acceptNext() {
        if (cancelled_) return;
        socket_.async_accept(
            io_, [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
                self->accepted(error, std::move(socket));
            });
    }

    void accepted(const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (isCancelled()) return;
        if (error && isPassingError(error)) {
            // Out of descriptors and the like: try again shortly rather than spin.
            auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
            timer->async_wait([self = shared_from_this(), timer](const asio::error_code&) {
                std::lock_guard lock(self->mutex_);
                self->acceptNext();
            });
            return;
        }
        if (error) {
            listenerLog().error("TCP listener failed: " + error.message());
            host_->listenerFailed(*this, {network_server_error::listenerFailed{error.message()}});
            return;
        }
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        TransportPeer peer;
        asio::error_code unknownPeer;
        auto remote = socket.remote_endpoint(unknownPeer);
        if (!unknownPeer) peer = transportPeerOfHost(remote.address().to_string());
        auto http = HttpConnection::create(std::move(socket), host_->connectionTimeouts());
        host_->connectionAccepted(
            std::make_shared<AcceptedTcpConnection>(std::move(http), std::move(peer), ioOwner_.lock()));
        std::lock_guard lock(mutex_);
        acceptNext();
    }

    std::weak_ptr<void> ioOwner_;
    const std::shared_ptr<Host> host_;
};

}  // namespace

std::shared_ptr<TcpListener> TcpListener::create(asio::io_context& io, std::weak_ptr<void> ioOwner,
                                                 std::shared_ptr<Host> host,
                                                 std::shared_ptr<ServiceAdvertiser> advertiser,
                                                 std::string serviceName, std::string serviceType) {
    return std::make_shared<TcpListenerImpl>(io, std::move(ioOwner), std::move(host), std::move(advertiser),
                                             std::move(serviceName), std::move(serviceType));
}

}  // namespace tavlin
