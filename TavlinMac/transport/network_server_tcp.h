#pragma once

// What serves the accepted TCP connections of the network server. Brings in Asio: include it only in
// the source files that serve connections.

#include <atomic>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "TavlinMac/transport/network_server.h"

namespace tavlin {

// An accepted TCP connection as its server holds it.
class AsioTcpConnection final : public TcpConnection, public std::enable_shared_from_this<AsioTcpConnection> {
  public:
    // `ioOwner` keeps the socket's io_context alive for as long as the connection lives.
    AsioTcpConnection(asio::ip::tcp::socket socket, std::shared_ptr<void> ioOwner);

    // Only on the server's control queue.
    asio::ip::tcp::socket& socket() { return socket_; }

    TransportPeer transportPeer() const override { return peer_; }
    // Closes the socket on the control queue.
    void cancel() override;
    bool isCancelled() const override;

  private:
    std::shared_ptr<void> ioOwner_;  // before the socket, so it goes after it
    asio::ip::tcp::socket socket_;
    TransportPeer peer_;
    std::atomic<bool> cancelled_{false};
};

class TcpConnectionHandler {
  public:
    virtual ~TcpConnectionHandler() = default;

    // Reads and answers requests on one connection, on the control queue, until the peer closes it,
    // an error or a time-out ends it, or it is handed over. True only when the connection went to
    // the camera stream (which then owns it); otherwise the server closes it. Never throws.
    virtual asio::awaitable<bool> handleConnection(std::shared_ptr<AsioTcpConnection> connection) = 0;
};

}  // namespace tavlin
