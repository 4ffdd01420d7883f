// The agent server's life: start with generations and the busy-port rule, stop, its two listeners,
// admission and removal of connections.
#include "TavlinMac/prelogin/pre_login_server.h"

#include <algorithm>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_io.h"
#include "TavlinMac/transport/server/bonjour_txt.h"
#include "TavlinMac/transport/server/connection_registry.h"
#include "TavlinMac/transport/server/server_listener_host.h"
#include "TavlinMac/transport/server/server_queues.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"
#include "TavlinMac/transport/server/tcp_listener.h"
#include "TavlinMac/transport/server/udp_listener.h"
#include "kit/track_config.h"

namespace tavlin {

std::shared_ptr<PreLoginServer> PreLoginServer::create(Dependencies dependencies) {
    return std::shared_ptr<PreLoginServer>(new PreLoginServer(std::move(dependencies)));
}

PreLoginServer::PreLoginServer(Dependencies dependencies)
    : queues_(std::make_shared<ServerQueues>("tavlin.pl.tcp", "tavlin.pl.udp")),
      dependencies_(std::move(dependencies)),
      clock_(dependencies_.clock ? dependencies_.clock : Clock::system()),
      retryPause_(std::make_unique<RetryPause>(clock_)) {
    queues_->startThreads();
}

PreLoginServer::~PreLoginServer() {
    stop();
    queues_->shutdown();
}

// ---- start and stop ----

bool PreLoginServer::isCurrentGeneration(uint64_t generation) const {
    return state_.withLock([&](const State& s) { return s.startGeneration == generation; });
}

PreLoginServer::StartResult PreLoginServer::start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour,
                                                  int attempts, int retryDelayMs) {
    stop();
    const uint64_t generation = state_.withLock([](State& s) { return ++s.startGeneration; });
    std::string serviceName = dependencies_.computerName ? dependencies_.computerName() : std::string();
    if (serviceName.empty()) serviceName = "Mac";

    BusyPortRule rule;
    rule.attempts = std::max(attempts, 1);
    rule.retryDelay = std::chrono::milliseconds(std::max(retryDelayMs, 0));
    rule.stillCurrent = [this, generation] { return isCurrentGeneration(generation); };
    rule.pause = retryPause_.get();
    rule.logged = false;

    ListenerPair pair = openListenerPair(
        udpPort, tcpPort, rule,
        [&](uint16_t port) { return startUDPListener(port, serviceName, enableBonjour); },
        [&](uint16_t port, uint16_t boundUDP) {
            return startTCPListener(port, boundUDP, serviceName, enableBonjour);
        },
        attemptObserver_.snapshot());
    if (!pair.ok()) return pair.failure();
    StartResult result;
    ListenerOpening& udp = pair.udp;
    ListenerOpening& tcp = pair.tcp;
    const bool stored = state_.withLock([&](State& s) {
        if (s.startGeneration != generation) return false;
        s.tcpListener = tcp.listener;
        s.udpListener = udp.listener;
        s.tcpPort = tcp.port;
        s.udpPort = udp.port;
        s.isRunning = true;
        return true;
    });
    if (!stored) {
        tcp.listener->cancel();
        udp.listener->cancel();
        result.cancelled = true;
        return result;
    }
    result.ports = BoundPorts{tcp.port, udp.port};
    return result;
}

void PreLoginServer::stop() {
    std::shared_ptr<NetworkListener> tcpListener;
    std::shared_ptr<NetworkListener> udpListener;
    std::vector<std::shared_ptr<NetworkConnection>> connections;
    state_.withLock([&](State& s) {
        ++s.startGeneration;
        tcpListener = std::move(s.tcpListener);
        udpListener = std::move(s.udpListener);
        for (auto& [id, connection] : s.activeTCPConnections) connections.push_back(connection);
        for (auto& [id, flow] : s.activeUDPConnections) connections.push_back(flow);
        const uint64_t generation = s.startGeneration;
        s = State();
        s.startGeneration = generation;
    });
    retryPause_->wake();
    if (tcpListener) tcpListener->cancel();
    if (udpListener) udpListener->cancel();
    for (auto& connection : connections) connection->cancel();
    if (const auto handler = connectionHandler_.snapshot()) handler->stop();
    dependencies_.deviceStore->flush();
}

bool PreLoginServer::isRunning() const {
    return state_.withLock([](const State& s) { return s.isRunning; });
}

uint16_t PreLoginServer::tcpPort() const {
    return state_.withLock([](const State& s) { return s.tcpPort; });
}

uint16_t PreLoginServer::udpPort() const {
    return state_.withLock([](const State& s) { return s.udpPort; });
}

void PreLoginServer::setConnectionHandler(std::shared_ptr<TcpConnectionHandler> handler) {
    connectionHandler_.withLock([&](std::shared_ptr<TcpConnectionHandler>& h) { h = std::move(handler); });
}

void PreLoginServer::setListenerAttemptObserverForTesting(ListenerAttemptObserver observer) {
    attemptObserver_.withLock([&](ListenerAttemptObserver& o) { o = std::move(observer); });
}

void PreLoginServer::drainQueues() {
    queues_->drain();
}

// ---- listeners ----

std::optional<std::string> PreLoginServer::primaryIPv4() const {
    return dependencies_.primaryIPv4 ? dependencies_.primaryIPv4()
                                     : NetworkInterfaceEnumerator::primaryIPv4();
}

ListenerOpening PreLoginServer::startUDPListener(uint16_t port, const std::string& serviceName,
                                                 bool bonjour) {
    ListenerOpening opening;
    auto listener = UdpListener::create(
        queues_->udp, std::make_shared<ServerListenerHost<PreLoginServer>>(weak_from_this()),
        dependencies_.serviceAdvertiser, serviceName, TLTrackConfig::current().bonjourUDPService,
        maxConnectionsPerKind);
    if (auto error = listener->open(port)) {
        opening.error = std::move(error);
        return opening;
    }
    if (bonjour) listener->advertise(preLoginUDPTXTRecord(serviceName));
    listener->startReceiving();
    opening.port = listener->port();
    opening.listener = std::move(listener);
    return opening;
}

ListenerOpening PreLoginServer::startTCPListener(uint16_t port, uint16_t udpPort,
                                                 const std::string& serviceName, bool bonjour) {
    ListenerOpening opening;
    auto listener = TcpListener::create(
        queues_->control, queues_, std::make_shared<ServerListenerHost<PreLoginServer>>(weak_from_this()),
        dependencies_.serviceAdvertiser, serviceName, TLTrackConfig::current().bonjourTCPService);
    if (auto error = listener->open(port)) {
        opening.error = std::move(error);
        return opening;
    }
    const uint16_t bound = listener->port();
    if (bonjour) {
        const auto ip = primaryIPv4();
        listener->advertise(preLoginTCPTXTRecord(udpPort, port, ip, serviceName));
        // The phone connects to the port the record names: the one bound, when it is another.
        if (bound != port) listener->advertise(preLoginTCPTXTRecord(udpPort, bound, ip, serviceName));
    }
    listener->startAccepting();
    opening.port = bound;
    opening.listener = std::move(listener);
    return opening;
}

// ---- connections ----

namespace {

asio::awaitable<void> serveTCPConnection(std::weak_ptr<PreLoginServer> weakServer,
                                         std::shared_ptr<AcceptedTcpConnection> connection,
                                         std::shared_ptr<TcpConnectionHandler> handler) {
    bool taken = false;
    if (handler && !weakServer.expired()) {
        try {
            taken = co_await handler->handleConnection(connection->http());
        } catch (const std::exception&) {
            taken = false;
        }
    }
    if (auto server = weakServer.lock()) server->removeConnection(connection->id());
    if (!taken) connection->cancel();
}

}  // namespace

void PreLoginServer::acceptTCPConnection(std::shared_ptr<AcceptedTcpConnection> connection) {
    std::shared_ptr<AcceptedTcpConnection> evicted;
    const bool accepted = state_.withLock([&](State& s) {
        return s.isRunning && connection_registry::admitTCP(s, connection, maxConnectionsPerKind, evicted);
    });
    if (evicted) evicted->cancel();
    if (!accepted) {
        connection->cancel();
        return;
    }
    asio::co_spawn(queues_->control,
                   serveTCPConnection(weak_from_this(), std::move(connection), connectionHandler_.snapshot()),
                   asio::detached);
}

bool PreLoginServer::acceptUDPConnection(const std::shared_ptr<UdpFlow>& flow) {
    const CVTransportKind transport = classifyTransport(*flow);
    const bool accepted = state_.withLock([&](State& s) {
        return s.isRunning && connection_registry::admitUDP(s, flow, transport, maxConnectionsPerKind);
    });
    if (!accepted) flow->cancel();
    return accepted;
}

void PreLoginServer::removeConnection(ConnectionID id) {
    state_.withLock([&](State& s) {
        s.activeTCPConnections.erase(id);
        s.activeUDPConnections.erase(id);
        s.authenticatedUDPConnections.erase(id);
        s.udpTransportCache.erase(id);
        std::erase_if(s.latestUDPByDevice, [&](const auto& entry) { return entry.second->id() == id; });
    });
}

void PreLoginServer::listenerFailed(const NetworkListener*, const NetworkServerError&) {
    // A listener that fails while running is not reopened; its connections end with the stop.
}

CVTransportKind PreLoginServer::classifyTransport(const NetworkConnection& connection) const {
    return tavlin::classifyTransport(connection.transportPeer(), dependencies_.network);
}

}  // namespace tavlin
