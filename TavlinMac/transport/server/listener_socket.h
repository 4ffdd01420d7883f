#pragma once

// The socket side both listeners share. Brings in Asio: include it only in the listeners' sources.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/error_code.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/v6_only.hpp>

#include "TavlinMac/transport/server/listener_advertisement.h"
#include "TavlinMac/transport/server/network_connection.h"
#include "TavlinMac/transport/server/network_server_error.h"

namespace tavlin {

// The listener's error for a failed bind: a busy port is told apart, so it can be retried.
NetworkServerError errorOfBind(const asio::error_code& error);
// Errors of accept and receive that concern one peer or a passing shortage, not the socket.
bool isPassingError(const asio::error_code& error);

// What both listeners share: the socket, every call on which is made under the mutex (so cancel() may
// close it from any thread while an operation is pending on the listener's queue), the bound port and
// the advertisement. `Interface` is the listener's public class.
template <class Interface, class Protocol, class Socket>
class SocketListener : public Interface {
  public:
    SocketListener(asio::io_context& io, std::shared_ptr<ServiceAdvertiser> advertiser, std::string name,
                   std::string type)
        : io_(io), socket_(io), advertisement_(std::move(advertiser), std::move(name), std::move(type)) {}

    uint16_t port() const override { return port_; }
    void advertise(const ServiceTXTRecord& txt) override { advertisement_.advertise(txt); }
    std::optional<ServiceTXTRecord> advertisedTXTRecord() const override { return advertisement_.txt(); }

    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            asio::error_code ignored;
            socket_.close(ignored);
        }
        advertisement_.withdraw();
    }

  protected:
    // Opens a socket on every address and binds it to the port (0: any port). `configure` runs before
    // the bind, `activate` after it.
    std::optional<NetworkServerError> openSocket(
        uint16_t requestedPort, const std::function<void(Socket&, asio::error_code&)>& configure,
        const std::function<void(Socket&, asio::error_code&)>& activate) {
        std::lock_guard lock(mutex_);
        asio::error_code error;
        const bool dualStack = openDualStack(error);
        if (error) return NetworkServerError{network_server_error::failedToCreateListener{error.message()}};
        if (configure) configure(socket_, error);
        if (!error) socket_.bind({anyAddress(dualStack), requestedPort}, error);
        if (!error && activate) activate(socket_, error);
        if (!error) {
            auto local = socket_.local_endpoint(error);
            if (!error) port_ = local.port();
        }
        if (error || port_ == 0) {
            asio::error_code ignored;
            socket_.close(ignored);
            // A socket that reports no port is of no use to a phone.
            return error ? errorOfBind(error)
                         : NetworkServerError{network_server_error::listenerFailed{"bound port is 0"}};
        }
        advertisement_.setPort(port_);
        return std::nullopt;
    }

    bool isCancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    asio::io_context& io_;
    std::mutex mutex_;
    Socket socket_;
    bool cancelled_ = false;

  private:
    // A dual-stack socket where the system has IPv6, so link-local IPv6 peers reach us too, else an
    // IPv4 one; true when dual-stack.
    bool openDualStack(asio::error_code& error) {
        socket_.open(Protocol::v6(), error);
        if (!error) {
            socket_.set_option(asio::ip::v6_only(false), error);
            if (!error) return true;
            asio::error_code ignored;
            socket_.close(ignored);
        }
        error.clear();
        socket_.open(Protocol::v4(), error);
        return false;
    }

    static asio::ip::address anyAddress(bool dualStack) {
        return dualStack ? asio::ip::address(asio::ip::address_v6::any())
                         : asio::ip::address(asio::ip::address_v4::any());
    }

    uint16_t port_ = 0;
    ListenerAdvertisement advertisement_;
};

}  // namespace tavlin
