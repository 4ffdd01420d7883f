#pragma once

// The agent's HTTP engine: a strict, reduced HTTP/1.1 for the four routes it serves. Brings in
// Asio: include it only where connections are served (the agent's entry, tests, the benchmark).

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "TavlinMac/transport/http/file_work_executor.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"

namespace tavlin {

class PreLoginServer;
struct ParsedHTTPHead;

class PreLoginConnectionHandler final : public TcpConnectionHandler {
  public:
    // The agent's time-outs: a whole head within 25 s, each body receive within 30 s, a send 15 s.
    static HttpTimeouts defaultTimeouts();

    PreLoginConnectionHandler(std::weak_ptr<PreLoginServer> server, HttpTimeouts timeouts = defaultTimeouts());
    ~PreLoginConnectionHandler() override;

    HttpTimeouts timeouts() const override { return timeouts_; }
    asio::awaitable<bool> handleConnection(std::shared_ptr<HttpConnection> connection) override;
    void stop() override;

  private:
    // One request; true when the connection stays for another.
    asio::awaitable<bool> serveOne(PreLoginServer& server, HttpConnection& connection);
    // The signature check; on a missing secret the mirrors are read again on the file-work executor
    // and the check repeated once. Empty when authenticated, else the refusal word.
    asio::awaitable<std::string> authenticate(PreLoginServer& server, const ParsedHTTPHead& head);
    asio::awaitable<bool> answerStatus(PreLoginServer& server, const ParsedHTTPHead& head,
                                       HttpConnection& connection, bool keepAlive);
    asio::awaitable<bool> readBody(HttpConnection& connection, size_t length);

    std::weak_ptr<PreLoginServer> server_;
    HttpTimeouts timeouts_;
    std::unique_ptr<FileWorkExecutor> fileWork_;
};

}  // namespace tavlin
