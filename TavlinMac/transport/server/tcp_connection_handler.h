#pragma once

// What serves the accepted TCP connections of a server. Brings in Asio: include it only in the source
// files that serve connections.

#include <memory>

#include <asio/awaitable.hpp>

#include "TavlinMac/transport/http/http_io.h"

namespace tavlin {

class HttpConnectionEngine;

class TcpConnectionHandler {
  public:
    virtual ~TcpConnectionHandler() = default;

    // The time-outs of the connections handed to it.
    virtual HttpTimeouts timeouts() const { return {}; }
    // Reads and answers requests on one connection, on the control queue, until the peer closes it,
    // an error or a time-out ends it, or it is handed over. True only when the connection went to
    // the camera stream (which then owns its socket); otherwise the server closes it. Never throws.
    virtual asio::awaitable<bool> handleConnection(std::shared_ptr<HttpConnection> connection) = 0;
    // The server stops, after closing its connections: work the handler started for them ends.
    virtual void stop() {}
};

// The HTTP engine of the API as the server's connection handler.
class HttpEngineConnectionHandler final : public TcpConnectionHandler {
  public:
    explicit HttpEngineConnectionHandler(std::shared_ptr<HttpConnectionEngine> engine);
    HttpTimeouts timeouts() const override;
    asio::awaitable<bool> handleConnection(std::shared_ptr<HttpConnection> connection) override;
    void stop() override;

  private:
    std::shared_ptr<HttpConnectionEngine> engine_;
};

}  // namespace tavlin
