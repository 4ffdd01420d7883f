// The TCP and UDP listeners of the network server, their DNS-SD advertisement and the connection
// registry.

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "TavlinMac/transport/server/bonjour_txt.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_engine_host.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/server/network_server_queues.h"
#include "TavlinMac/transport/server/network_server_tcp.h"
#include "base/logger.h"
#include "kit/track_config.h"

namespace tavlin {

namespace {

const Logger& listenerLog() {
    static const Logger& log = logFor("network.listener");
    return log;
}

// Whether a link is Wi-Fi or wired Ethernet: an Ethernet-type link in sysfs.
bool isWiFiOrWiredEthernet(const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos) return false;
    std::ifstream typeFile("/sys/class/net/" + interfaceName + "/type");
    int type = 0;
    return static_cast<bool>(typeFile >> type) && type == 1;
}

// The peer of a connection as classification reads it: the address text (an IPv4 peer of a
// dual-stack socket unwrapped, an IPv6 link-local one with its "%scope") and, for IPv6 link-local
// peers, the interface of the scope as the connection's path.
TransportPeer transportPeerOfHost(std::string host) {
    TransportPeer peer;
    if (host.starts_with("::ffff:") && host.find('.') != std::string::npos) host.erase(0, 7);
    if (host.size() >= 5 && (host.compare(0, 5, "fe80:") == 0 || host.compare(0, 5, "FE80:") == 0)) {
        TransportPeer::Path path;
        if (size_t percent = host.find('%'); percent != std::string::npos) {
            std::string scope = host.substr(percent + 1);
            path.usesWiFiOrWiredEthernet = isWiFiOrWiredEthernet(scope);
            path.interfaceNames.push_back(std::move(scope));
        }
        peer.path = std::move(path);
    }
    peer.host = std::move(host);
    return peer;
}

TransportPeer transportPeerOf(const asio::ip::address& address) {
    return transportPeerOfHost(address.to_string());
}

// Opens a dual-stack socket where the system has IPv6, so link-local IPv6 peers reach us too, else an
// IPv4 one; true when dual-stack.
template <class Socket, class Protocol>
bool openSocket(Socket& socket, const Protocol& v6, const Protocol& v4, asio::error_code& error) {
    socket.open(v6, error);
    if (!error) {
        socket.set_option(asio::ip::v6_only(false), error);
        if (!error) return true;
        asio::error_code ignored;
        socket.close(ignored);
    }
    error.clear();
    socket.open(v4, error);
    return false;
}

asio::ip::address anyAddress(bool dualStack) {
    return dualStack ? asio::ip::address(asio::ip::address_v6::any())
                     : asio::ip::address(asio::ip::address_v4::any());
}

template <class Socket>
uint16_t boundPort(const Socket& socket, asio::error_code& error) {
    auto local = socket.local_endpoint(error);
    return error ? 0 : local.port();
}

NetworkServerError errorOfBind(const asio::error_code& error) {
    if (error == asio::error::address_in_use) {
        return {network_server_error::addressInUse{error.message()}};
    }
    return {network_server_error::listenerFailed{error.message()}};
}

// Errors of accept and receive that concern one peer or a passing shortage, not the socket.
bool isPassingError(const asio::error_code& error) {
    static const std::array passing = {
        asio::error::connection_aborted, asio::error::connection_refused, asio::error::connection_reset,
        asio::error::no_buffer_space,    asio::error::no_memory,          asio::error::no_descriptors,
        asio::error::interrupted,        asio::error::try_again,          asio::error::would_block,
        asio::error::message_size,       asio::error::host_unreachable,   asio::error::network_unreachable,
    };
    for (const auto& e : passing) {
        if (error == e) return true;
    }
    return error == std::errc::too_many_files_open_in_system || error == std::errc::protocol_error ||
           error == std::errc::operation_not_permitted;
}

}  // namespace

// ---- advertisement ----

namespace {

// The DNS-SD service of one listener. Advertisement is best effort: failures are logged and the
// listener serves on. No lock is held while the advertiser is called: one caller at a time does the
// calls, in turn, for the newest record wanted; a caller that finds the calls under way leaves its
// record (or the withdrawal) to that caller.
class ListenerAdvertisement {
  public:
    ListenerAdvertisement(std::shared_ptr<ServiceAdvertiser> advertiser, std::string name, std::string type)
        : advertiser_(std::move(advertiser)), name_(std::move(name)), type_(std::move(type)) {}

    void setPort(uint16_t port) {
        std::lock_guard lock(mutex_);
        port_ = port;
    }

    void advertise(const ServiceTXTRecord& txt) {
        {
            std::lock_guard lock(mutex_);
            if (withdrawn_) return;
            txt_ = txt;
            if (!advertiser_) return;
            pending_ = true;
        }
        settle();
    }

    std::optional<ServiceTXTRecord> txt() const {
        std::lock_guard lock(mutex_);
        return txt_;
    }

    void withdraw() {
        {
            std::lock_guard lock(mutex_);
            withdrawn_ = true;
        }
        settle();
    }

  private:
    // Brings the advertiser to what is wanted, unless another caller is doing so already.
    void settle() {
        std::unique_lock lock(mutex_);
        if (settling_) return;
        settling_ = true;
        while (true) {
            if (withdrawn_) {
                std::optional<ServiceAdvertisementID> id = std::exchange(id_, std::nullopt);
                pending_ = false;
                lock.unlock();
                if (advertiser_ && id) advertiser_->withdraw(*id);
                lock.lock();
                break;
            }
            if (!pending_) break;
            pending_ = false;
            const ServiceTXTRecord txt = *txt_;
            const std::optional<ServiceAdvertisementID> id = id_;
            const uint16_t port = port_;
            lock.unlock();
            std::optional<ServiceAdvertisementID> now = publish(id, port, txt);
            lock.lock();
            id_ = now;
        }
        settling_ = false;
    }

    // The service with this record: the advertised one updated, or published anew; none on failure.
    std::optional<ServiceAdvertisementID> publish(std::optional<ServiceAdvertisementID> id, uint16_t port,
                                                  const ServiceTXTRecord& txt) {
        if (id) {
            AdvertiserResult updated = advertiser_->updateTXTRecord(*id, txt);
            if (updated.ok()) return id;
            listenerLog().error("TXT record of " + type_ + " not updated: " + *updated.error);
            advertiser_->withdraw(*id);
        }
        // The handler only logs: it captures values, so it may run after this object is gone.
        std::string type = type_;
        PublishResult published = advertiser_->publish(
            ServiceDescription{name_, type_, port, txt}, [type](const ServiceAdvertisementEvent& event) {
                if (event.kind == ServiceAdvertisementEvent::Kind::failed) {
                    listenerLog().error("advertisement of " + type + " failed: " + event.detail);
                } else {
                    listenerLog().info("advertising " + type + " as " + Logger::redact(event.name));
                }
            });
        if (published.ok()) return published.id;
        listenerLog().error("cannot advertise " + type_ + ": " + *published.error);
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    const std::shared_ptr<ServiceAdvertiser> advertiser_;
    const std::string name_;
    const std::string type_;
    uint16_t port_ = 0;
    std::optional<ServiceAdvertisementID> id_;
    std::optional<ServiceTXTRecord> txt_;
    bool withdrawn_ = false;
    bool pending_ = false;   // a record waits to be advertised
    bool settling_ = false;  // a caller is calling the advertiser
};

// What both listeners share: the socket, every call on which is made under the mutex (so cancel() may
// close it from any thread while an operation is pending on the listener's queue), the bound port and
// the advertisement.
template <class Protocol, class Socket>
class SocketListener : public NetworkListener {
  public:
    SocketListener(asio::io_context& io, std::weak_ptr<NetworkServer> server,
                   std::shared_ptr<ServiceAdvertiser> advertiser, const std::string& name,
                   const std::string& type)
        : io_(io),
          server_(std::move(server)),
          socket_(io),
          advertisement_(std::move(advertiser), name, type) {}

    // Opens a socket on every address and binds it to the port (0: any port). `configure` runs before
    // the bind, `activate` after it.
    std::optional<NetworkServerError> open(uint16_t requestedPort,
                                           const std::function<void(Socket&, asio::error_code&)>& configure,
                                           const std::function<void(Socket&, asio::error_code&)>& activate) {
        std::lock_guard lock(mutex_);
        asio::error_code error;
        bool dualStack = openSocket(socket_, Protocol::v6(), Protocol::v4(), error);
        if (error) return NetworkServerError{network_server_error::failedToCreateListener{error.message()}};
        if (configure) configure(socket_, error);
        if (!error) socket_.bind({anyAddress(dualStack), requestedPort}, error);
        if (!error && activate) activate(socket_, error);
        if (!error) port_ = boundPort(socket_, error);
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
    bool isCancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    asio::io_context& io_;
    std::weak_ptr<NetworkServer> server_;
    std::mutex mutex_;
    Socket socket_;
    bool cancelled_ = false;
    uint16_t port_ = 0;
    ListenerAdvertisement advertisement_;
};

}  // namespace

// ---- TCP ----

namespace {

// An accepted TCP connection as the registry holds it: the HTTP connection the handler serves.
class ServerTcpConnection final : public TcpConnection {
  public:
    // `ioOwner` keeps the socket's io_context alive for as long as the connection lives.
    ServerTcpConnection(asio::ip::tcp::socket socket, HttpTimeouts timeouts, std::shared_ptr<void> ioOwner)
        : ioOwner_(std::move(ioOwner)) {
        asio::error_code error;
        auto remote = socket.remote_endpoint(error);
        if (!error) peer_ = transportPeerOf(remote.address());
        http_ = HttpConnection::create(std::move(socket), timeouts);
    }

    const std::shared_ptr<HttpConnection>& http() const { return http_; }

    TransportPeer transportPeer() const override { return peer_; }
    bool hasCompletedRequestHead() const override { return http_->hasCompletedRequestHead(); }
    void cancel() override {
        cancelled_ = true;
        http_->cancel();
    }
    bool isCancelled() const override { return cancelled_.load(); }

  private:
    std::shared_ptr<void> ioOwner_;  // before the connection, so it goes after it
    std::shared_ptr<HttpConnection> http_;
    TransportPeer peer_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

class NetworkServer::TcpListenerImpl final : public SocketListener<asio::ip::tcp, asio::ip::tcp::acceptor>,
                                             public std::enable_shared_from_this<TcpListenerImpl> {
  public:
    TcpListenerImpl(asio::io_context& io, std::weak_ptr<void> ioOwner, std::weak_ptr<NetworkServer> server,
                    std::shared_ptr<ServiceAdvertiser> advertiser, const std::string& name)
        : SocketListener(io, std::move(server), std::move(advertiser), name,
                         TLTrackConfig::current().bonjourTCPService),
          ioOwner_(std::move(ioOwner)) {}

    std::optional<NetworkServerError> open(uint16_t requestedPort) {
        return SocketListener::open(
            requestedPort,
            [](asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
                acceptor.set_option(asio::socket_base::reuse_address(true), error);
            },
            [](asio::ip::tcp::acceptor& acceptor, asio::error_code& error) {
                acceptor.listen(asio::socket_base::max_listen_connections, error);
            });
    }

    void startAccepting() {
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
            if (auto server = server_.lock()) {
                server->listenerFailed(this, {network_server_error::listenerFailed{error.message()}});
            }
            return;
        }
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (auto server = server_.lock()) {
            auto handler = server->connectionHandler_.snapshot();
            server->acceptTCPConnection(std::make_shared<ServerTcpConnection>(
                std::move(socket), handler ? handler->timeouts() : HttpTimeouts{}, ioOwner_.lock()));
        }
        std::lock_guard lock(mutex_);
        acceptNext();
    }

    std::weak_ptr<void> ioOwner_;
};

// ---- UDP ----

// One UDP socket serves every phone; datagrams are told apart by their source address and port, one
// flow per source, as long as the flow is not cancelled.
class NetworkServer::UdpListenerImpl final : public SocketListener<asio::ip::udp, asio::ip::udp::socket>,
                                             public std::enable_shared_from_this<UdpListenerImpl> {
  public:
    class Flow final : public UdpFlow {
      public:
        Flow(std::weak_ptr<UdpListenerImpl> listener, asio::ip::udp::endpoint peer)
            : listener_(std::move(listener)),
              endpoint_(std::move(peer)),
              peer_(transportPeerOf(endpoint_.address())) {}

        TransportPeer transportPeer() const override { return peer_; }

        void send(std::vector<uint8_t> datagram) override {
            if (isCancelled()) return;
            if (auto listener = listener_.lock()) listener->send(endpoint_, std::move(datagram));
        }

        void cancel() override {
            if (cancelled_.exchange(true)) return;
            if (auto listener = listener_.lock()) listener->forget(endpoint_, this);
        }

        bool isCancelled() const override { return cancelled_.load(); }

      private:
        std::weak_ptr<UdpListenerImpl> listener_;
        asio::ip::udp::endpoint endpoint_;
        TransportPeer peer_;
        std::atomic<bool> cancelled_{false};
    };

    UdpListenerImpl(asio::io_context& io, std::weak_ptr<NetworkServer> server,
                    std::shared_ptr<ServiceAdvertiser> advertiser, const std::string& name)
        : SocketListener(io, std::move(server), std::move(advertiser), name,
                         TLTrackConfig::current().bonjourUDPService) {}

    // No address reuse of any kind: no second socket may share the port. A receive buffer larger
    // than the default lets a burst of datagrams (a storm of forged ones among them) wait out a pause
    // of the queue instead of pushing the phones' heartbeats out; the system caps it at its maximum.
    std::optional<NetworkServerError> open(uint16_t requestedPort) {
        return SocketListener::open(
            requestedPort,
            [](asio::ip::udp::socket& socket, asio::error_code&) {
                asio::error_code ignored;
                socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), ignored);
            },
            nullptr);
    }

    void startReceiving() {
        std::lock_guard lock(mutex_);
        receiveNext();
    }

    void cancel() override {
        SocketListener::cancel();
        asio::post(io_, [self = shared_from_this()] { self->flows_.clear(); });
    }

    void send(const asio::ip::udp::endpoint& to, std::vector<uint8_t> datagram) {
        auto buffer = std::make_shared<std::vector<uint8_t>>(std::move(datagram));
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        socket_.async_send_to(asio::buffer(*buffer), to, [buffer](const asio::error_code&, size_t) {});
    }

    // A cancelled flow takes no more datagrams; the next one from its address starts a new flow.
    void forget(const asio::ip::udp::endpoint& peer, const Flow* flow) {
        asio::post(io_, [self = shared_from_this(), peer, flow] {
            auto it = self->flows_.find(peer);
            if (it != self->flows_.end() && it->second.get() == flow) self->flows_.erase(it);
        });
    }

  private:
    static constexpr int kReceiveBufferBytes = 2 << 20;
    // Datagrams taken per system call, and calls made before the queue's other work gets a turn.
    static constexpr std::size_t kBatch = 16;
    static constexpr int kBatchesPerTurn = 8;
    static constexpr std::size_t kMaxDatagram = 65536;

    // Under mutex_. Waits until the socket holds a datagram.
    void receiveNext() {
        if (cancelled_) return;
        socket_.async_wait(
            asio::socket_base::wait_read,
            [self = shared_from_this()](const asio::error_code& error) { self->readable(error); });
    }

    void failed(const asio::error_code& error) {
        listenerLog().error("UDP listener failed: " + error.message());
        if (auto server = server_.lock()) {
            server->listenerFailed(this, {network_server_error::listenerFailed{error.message()}});
        }
    }

    // Takes the waiting datagrams a batch at a time and hands each on in arrival order. A socket that
    // still holds more after a turn is read on after the queue's other work, without waiting for
    // readiness, which only a newly arriving datagram would signal.
    void readable(const asio::error_code& waitError) {
        if (isCancelled()) return;
        if (waitError && !isPassingError(waitError)) return failed(waitError);
        bool drained = false;
        for (int turn = 0; turn < kBatchesPerTurn && !drained; ++turn) {
            asio::error_code error;
            const int count = receiveBatch(error);
            if (error == asio::error::would_block || error == asio::error::try_again) {
                drained = true;
            } else if (error && !isPassingError(error)) {
                return failed(error);
            }
            for (int i = 0; i < count && !isCancelled(); ++i) {
                const mmsghdr& message = batch_.headers[i];
                asio::ip::udp::endpoint sender;
                if (message.msg_hdr.msg_namelen > sender.capacity()) continue;
                std::memcpy(sender.data(), &batch_.names[i], message.msg_hdr.msg_namelen);
                sender.resize(message.msg_hdr.msg_namelen);
                deliver(std::span<const uint8_t>(batch_.slot(i), message.msg_len), sender);
            }
            if (!error && count < static_cast<int>(kBatch)) drained = true;
        }
        if (isCancelled()) return;
        if (!drained) {
            asio::post(io_, [self = shared_from_this()] { self->readable({}); });
            return;
        }
        std::lock_guard lock(mutex_);
        receiveNext();
    }

    // One recvmmsg without waiting, under the mutex like every call on the socket; the count taken.
    int receiveBatch(asio::error_code& error) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            batch_.vectors[i] = {batch_.slot(i), kMaxDatagram};
            batch_.headers[i] = {};
            batch_.headers[i].msg_hdr.msg_name = &batch_.names[i];
            batch_.headers[i].msg_hdr.msg_namelen = sizeof batch_.names[i];
            batch_.headers[i].msg_hdr.msg_iov = &batch_.vectors[i];
            batch_.headers[i].msg_hdr.msg_iovlen = 1;
        }
        std::lock_guard lock(mutex_);
        if (cancelled_) return 0;
        const int count =
            ::recvmmsg(socket_.native_handle(), batch_.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (count >= 0) return count;
        error = asio::error_code(errno, asio::error::get_system_category());
        return 0;
    }

    void deliver(std::span<const uint8_t> datagram, const asio::ip::udp::endpoint& sender) {
        auto server = server_.lock();
        if (!server) return;
        if (auto it = flows_.find(sender); it != flows_.end() && !it->second->isCancelled()) {
            server->udpReceiveCompleted(datagram, it->second);
            return;
        }
        // A source gets a flow only once a datagram of it authenticates, so forged datagrams from any
        // number of addresses leave nothing behind.
        auto opened = server->openDatagram(datagram);
        if (!opened) return;
        auto fresh = std::make_shared<Flow>(weak_from_this(), sender);
        if (!server->acceptUDPConnection(fresh)) return;
        flows_[sender] = fresh;
        server->udpReceiveCompleted(std::move(*opened), fresh);
    }

    // The buffers of one recvmmsg. Pages of a slot become resident only once a datagram that long
    // lands in it.
    struct Batch {
        std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(kBatch * kMaxDatagram);
        std::array<mmsghdr, kBatch> headers{};
        std::array<iovec, kBatch> vectors{};
        std::array<sockaddr_storage, kBatch> names{};

        uint8_t* slot(std::size_t i) { return bytes.get() + i * kMaxDatagram; }
    };

    // Used on the UDP queue only.
    Batch batch_;
    std::map<asio::ip::udp::endpoint, std::shared_ptr<Flow>> flows_;
};

// ---- opening ----

std::optional<std::string> NetworkServer::primaryIPv4() const {
    return services_.primaryIPv4 ? services_.primaryIPv4() : NetworkInterfaceEnumerator::primaryIPv4();
}

ServiceTXTRecord NetworkServer::tcpTXTRecord(CVSessionMode mode, uint16_t udpPort, uint16_t tcpPort,
                                             const std::string& macName) const {
    return bonjourTCPTXTRecord(mode, udpPort, tcpPort, primaryIPv4(), macName);
}

NetworkServer::ListenerOpening NetworkServer::makeUDPListener(uint16_t port, const std::string& macName,
                                                              CVSessionMode mode, bool enableBonjour) {
    ListenerOpening opening;
    auto listener = std::make_shared<UdpListenerImpl>(queues_->udp, weak_from_this(),
                                                      services_.serviceAdvertiser, macName);
    if (auto error = listener->open(port)) {
        opening.error = std::move(error);
        return opening;
    }
    // Published once bound, so the record's port is the real one.
    if (enableBonjour) listener->advertise(bonjourUDPTXTRecord(mode, macName));
    listener->startReceiving();
    opening.port = listener->port();
    opening.listener = std::move(listener);
    return opening;
}

NetworkServer::ListenerOpening NetworkServer::makeTCPListener(uint16_t port, uint16_t udpPort,
                                                              const std::string& macName, CVSessionMode mode,
                                                              bool enableBonjour) {
    ListenerOpening opening;
    auto listener = std::make_shared<TcpListenerImpl>(queues_->control, queues_, weak_from_this(),
                                                      services_.serviceAdvertiser, macName);
    if (auto error = listener->open(port)) {
        opening.error = std::move(error);
        return opening;
    }
    // The bound port is known before the first publish, so the record carries "tcp" from the start.
    if (enableBonjour) listener->advertise(tcpTXTRecord(mode, udpPort, listener->port(), macName));
    listener->startAccepting();
    opening.port = listener->port();
    opening.listener = std::move(listener);
    return opening;
}

void NetworkServer::listenerFailed(const NetworkListener* listener, NetworkServerError error) {
    dispatchOnNetworkQueue([weak = weak_from_this(), listener, error = std::move(error)] {
        auto server = weak.lock();
        if (!server) return;
        struct Report {
            bool current = false;
            ListenerFailureCallback callback;
        };
        Report report = server->state_.withLock([&](const ServerState& s) {
            return Report{s.tcpListener.get() == listener || s.udpListener.get() == listener,
                          s.onListenerFailure};
        });
        // A listener of an earlier run, already replaced: nothing to report.
        if (!report.current) return;
        server->stop();
        if (report.callback) report.callback(error);
    });
}

// ---- connections ----

namespace {

asio::awaitable<void> serveTCPConnection(std::weak_ptr<NetworkServer> weakServer,
                                         std::shared_ptr<ServerTcpConnection> connection,
                                         std::shared_ptr<TcpConnectionHandler> handler) {
    if (weakServer.expired()) co_return;
    bool taken = false;
    if (handler) {
        try {
            taken = co_await handler->handleConnection(connection->http());
        } catch (const std::exception& e) {
            listenerLog().error(std::string("connection handler failed: ") + e.what());
            taken = false;
        }
    }
    if (auto server = weakServer.lock()) server->removeConnection(connection->id());
    if (!taken) connection->cancel();
}

}  // namespace

void NetworkServer::acceptTCPConnection(std::shared_ptr<TcpConnection> connection) {
    std::shared_ptr<TcpConnection> evicted;
    bool accepted = state_.withLock([&](ServerState& s) {
        if (!s.isRunning) return false;
        if (s.activeTCPConnections.size() >= maxConnectionsPerKind) {
            // Peers that never finished a request head cannot lock a phone out: the oldest of them
            // gives its slot up. Identities grow with every connection, so the first one found is
            // the oldest.
            auto oldest =
                std::find_if(s.activeTCPConnections.begin(), s.activeTCPConnections.end(),
                             [](const auto& entry) { return !entry.second->hasCompletedRequestHead(); });
            if (oldest == s.activeTCPConnections.end()) return false;
            evicted = std::move(oldest->second);
            s.activeTCPConnections.erase(oldest);
        }
        s.activeTCPConnections.emplace(connection->id(), connection);
        return true;
    });
    if (evicted) evicted->cancel();
    if (!accepted) {
        connection->cancel();
        return;
    }
    auto serverConnection = std::static_pointer_cast<ServerTcpConnection>(connection);
    auto handler = connectionHandler_.snapshot();
    asio::co_spawn(queues_->control,
                   serveTCPConnection(weak_from_this(), serverConnection, std::move(handler)),
                   asio::detached);
}

std::shared_ptr<UdpFlow> NetworkServer::acceptUDPConnection(std::shared_ptr<UdpFlow> flow) {
    CVTransportKind transport = classifyTransport(*flow);
    bool accepted = state_.withLock([&](ServerState& s) {
        if (!s.isRunning || s.activeUDPConnections.size() >= maxConnectionsPerKind) return false;
        s.activeUDPConnections.emplace(flow->id(), flow);
        s.udpTransportCache[flow->id()] = transport;
        return true;
    });
    if (!accepted) {
        flow->cancel();
        return nullptr;
    }
    return flow;
}

void NetworkServer::removeConnection(ConnectionID id) {
    struct Outcome {
        bool wasUDP = false;
        bool clients = false;
        bool speakerGone = false;
        bool idle = false;
    };
    Outcome outcome = state_.withLock([&](ServerState& s) {
        Outcome o;
        s.activeTCPConnections.erase(id);
        auto flow = s.activeUDPConnections.find(id);
        s.authenticatedUDPConnections.erase(id);
        s.udpTransportCache.erase(id);
        if (flow == s.activeUDPConnections.end()) return o;
        s.activeUDPConnections.erase(flow);
        o.wasUDP = true;
        bool speakerCleared = false;
        for (auto it = s.latestUDPByDevice.begin(); it != s.latestUDPByDevice.end();) {
            if (it->second && it->second->id() == id) {
                if (s.wirelessSpeakerDeviceID == it->first) {
                    s.wirelessSpeakerDeviceID.reset();
                    speakerCleared = true;
                }
                it = s.latestUDPByDevice.erase(it);
            } else {
                ++it;
            }
        }
        if (s.latestUDPByDevice.empty()) s.wirelessSpeakerDeviceID.reset();
        o.clients = !s.latestUDPByDevice.empty();
        o.speakerGone = s.latestUDPByDevice.empty() || speakerCleared;
        o.idle = s.activeUDPConnections.empty();
        return o;
    });
    if (!outcome.wasUDP) return;
    services_.ambientAudioAuraService->setHasConnectedClients(outcome.clients);
    if (outcome.speakerGone && services_.wirelessSpeakerService->isActive()) {
        services_.wirelessSpeakerService->handleClientDisconnected();
    }
    // No button or key stays held by a phone that is gone.
    if (outcome.idle) services_.injectionEngine->releaseAll();
}

// ---- the HTTP engine ----

HttpEngineConnectionHandler::HttpEngineConnectionHandler(std::shared_ptr<HttpConnectionEngine> engine)
    : engine_(std::move(engine)) {}

HttpTimeouts HttpEngineConnectionHandler::timeouts() const {
    return engine_->settings().timeouts;
}

asio::awaitable<bool> HttpEngineConnectionHandler::handleConnection(
    std::shared_ptr<HttpConnection> connection) {
    co_return co_await engine_->handleConnection(std::move(connection));
}

class NetworkServer::EngineHost final : public HttpEngineHost {
  public:
    explicit EngineHost(std::weak_ptr<NetworkServer> server) : server_(std::move(server)) {}

    bool isRunning() override {
        auto server = server_.lock();
        return server && server->isRunning();
    }

    CVTransportKind transportKind(const HttpConnection& connection) override {
        return tavlin::classifyTransport(transportPeerOfHost(connection.remoteAddress()));
    }

    void reportRoundTrip(const std::string& deviceID, CVTransportKind transport, int latencyMs) override {
        if (auto server = server_.lock()) server->reportRoundTrip(deviceID, transport, latencyMs);
    }

    void cameraStreamTakingOver(const HttpConnection& connection) override {
        if (auto server = server_.lock()) server->cameraStreamTakingOver(connection);
    }

  private:
    std::weak_ptr<NetworkServer> server_;
};

void NetworkServer::setHttpEngine(std::shared_ptr<HttpConnectionEngine> engine) {
    setConnectionHandler(engine ? std::make_shared<HttpEngineConnectionHandler>(std::move(engine)) : nullptr);
}

std::shared_ptr<HttpEngineHost> NetworkServer::httpEngineHost() {
    return std::make_shared<EngineHost>(weak_from_this());
}

void NetworkServer::reportRoundTrip(const std::string& deviceID, CVTransportKind transport, int latencyMs) {
    auto [callback, packets] =
        state_.withLock([](const ServerState& s) { return std::make_pair(s.onActivity, s.packetsReceived); });
    if (callback) callback(ServerActivityEvent{deviceID, transport, latencyMs, packets});
}

void NetworkServer::cameraStreamTakingOver(const HttpConnection& connection) {
    std::optional<ConnectionID> id =
        state_.withLock([&](const ServerState& s) -> std::optional<ConnectionID> {
            for (const auto& [key, entry] : s.activeTCPConnections) {
                if (static_cast<const ServerTcpConnection&>(*entry).http().get() == &connection) return key;
            }
            return std::nullopt;
        });
    if (id) removeConnection(*id);
    notifySensitiveActivity(RemoteSensitiveActivityKind::wirelessCamera);
}

}  // namespace tavlin
