// The server's side of its listeners: opening them, what they tell the server, the connection
// registry, and what the HTTP engine needs of the server.

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "TavlinMac/transport/http/http_engine_host.h"
#include "TavlinMac/transport/server/bonjour_txt.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/server/server_queues.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"
#include "TavlinMac/transport/server/tcp_listener.h"
#include "TavlinMac/transport/server/udp_listener.h"
#include "TavlinMac/transport/server/server_listener_host.h"
#include "TavlinMac/transport/server/connection_registry.h"
#include "base/logger.h"
#include "kit/track_config.h"

namespace tavlin {

// ---- opening ----

std::optional<std::string> NetworkServer::primaryIPv4() const {
    return services_.primaryIPv4 ? services_.primaryIPv4() : NetworkInterfaceEnumerator::primaryIPv4();
}

ServiceTXTRecord NetworkServer::tcpTXTRecord(CVSessionMode mode, uint16_t udpPort, uint16_t tcpPort,
                                             const std::string& macName) const {
    return bonjourTCPTXTRecord(mode, udpPort, tcpPort, primaryIPv4(), macName);
}

ListenerOpening NetworkServer::makeUDPListener(uint16_t port, const std::string& macName,
                                                              CVSessionMode mode, bool enableBonjour) {
    ListenerOpening opening;
    auto listener = UdpListener::create(queues_->udp, std::make_shared<ServerListenerHost<NetworkServer>>(weak_from_this()),
                                        services_.serviceAdvertiser, macName,
                                        TLTrackConfig::current().bonjourUDPService, maxConnectionsPerKind);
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

ListenerOpening NetworkServer::makeTCPListener(uint16_t port, uint16_t udpPort,
                                                              const std::string& macName, CVSessionMode mode,
                                                              bool enableBonjour) {
    ListenerOpening opening;
    auto listener =
        TcpListener::create(queues_->control, queues_, std::make_shared<ServerListenerHost<NetworkServer>>(weak_from_this()),
                            services_.serviceAdvertiser, macName, TLTrackConfig::current().bonjourTCPService);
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
                                         std::shared_ptr<AcceptedTcpConnection> connection,
                                         std::shared_ptr<TcpConnectionHandler> handler) {
    if (weakServer.expired()) co_return;
    bool taken = false;
    if (handler) {
        try {
            taken = co_await handler->handleConnection(connection->http());
        } catch (const std::exception& e) {
            logFor("network.listener").error(std::string("connection handler failed: ") + e.what());
            taken = false;
        }
    }
    if (auto server = weakServer.lock()) server->removeConnection(connection->id());
    if (!taken) connection->cancel();
}

}  // namespace

void NetworkServer::acceptTCPConnection(std::shared_ptr<AcceptedTcpConnection> connection) {
    std::shared_ptr<AcceptedTcpConnection> evicted;
    bool accepted = state_.withLock([&](ServerState& s) {
        return s.isRunning && connection_registry::admitTCP(s, connection, maxConnectionsPerKind, evicted);
    });
    if (evicted) evicted->cancel();
    if (!accepted) {
        connection->cancel();
        return;
    }
    auto handler = connectionHandler_.snapshot();
    asio::co_spawn(queues_->control,
                   serveTCPConnection(weak_from_this(), std::move(connection), std::move(handler)),
                   asio::detached);
}

bool NetworkServer::acceptUDPConnection(const std::shared_ptr<UdpFlow>& flow) {
    CVTransportKind transport = classifyTransport(*flow);
    bool accepted = state_.withLock([&](ServerState& s) {
        return s.isRunning && connection_registry::admitUDP(s, flow, transport, maxConnectionsPerKind);
    });
    if (!accepted) flow->cancel();
    return accepted;
}

void NetworkServer::removeConnection(ConnectionID id) {
    struct Outcome {
        bool wasUDP = false;
        bool clients = false;
        bool speakerGone = false;
        std::string speakerDevice;  // the phone whose stream it was; empty when none is known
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
        o.speakerDevice = s.wirelessSpeakerDeviceID.value_or(std::string());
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
    // Also while a start of that phone is not yet applied, which the stop then replaces; another phone's
    // start that came meanwhile stays. It returns at once: this may be the packet path.
    if (outcome.speakerGone)
        services_.wirelessSpeakerService->handleClientDisconnected(outcome.speakerDevice);
    // No button or key stays held by a phone that is gone.
    if (outcome.idle) services_.injectionEngine->releaseAll();
}

// ---- the HTTP engine ----

class NetworkServer::EngineHost final : public HttpEngineHost {
  public:
    explicit EngineHost(std::weak_ptr<NetworkServer> server) : server_(std::move(server)) {}

    bool isRunning() override {
        auto server = server_.lock();
        return server && server->isRunning();
    }

    CVTransportKind transportKind(const HttpConnection& connection) override {
        const TransportPeer peer = transportPeerOfHost(connection.remoteAddress());
        auto server = server_.lock();
        return tavlin::classifyTransport(peer, server ? server->services().network : NetworkSystem{});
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
                if (entry->http().get() == &connection) return key;
            }
            return std::nullopt;
        });
    if (id) removeConnection(*id);
    notifySensitiveActivity(RemoteSensitiveActivityKind::wirelessCamera);
}

}  // namespace tavlin
