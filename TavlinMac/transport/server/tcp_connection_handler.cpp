#include "TavlinMac/transport/server/tcp_connection_handler.h"

#include "TavlinMac/transport/http/http_engine.h"

namespace tavlin {

HttpEngineConnectionHandler::HttpEngineConnectionHandler(std::shared_ptr<HttpConnectionEngine> engine)
    : engine_(std::move(engine)) {}

HttpTimeouts HttpEngineConnectionHandler::timeouts() const {
    return engine_->settings().timeouts;
}

asio::awaitable<bool> HttpEngineConnectionHandler::handleConnection(
    std::shared_ptr<HttpConnection> connection) {
    co_return co_await engine_->handleConnection(std::move(connection));
}

void HttpEngineConnectionHandler::stop() {
    engine_->stopRouting();
}

}  // namespace tavlin
