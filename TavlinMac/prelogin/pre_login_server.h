#pragma once

// The login-window agent's small server: a TCP listener for its restricted HTTP side and a UDP
// listener for the sealed packet channel, optionally advertised with the pre-login mark. It reuses the
// application server's listener classes, flow demultiplexer and busy-port rule. Asio stays in the
// source files.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "TavlinMac/transport/server/busy_port_rule.h"
#include "TavlinMac/transport/server/network_connection.h"
#include "TavlinMac/transport/server/network_interfaces.h"
#include "TavlinMac/transport/server/network_server_error.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "kit/models_status.h"
#include "kit/packet.h"
#include "platform/service_advertiser.h"

namespace tavlin {

class AcceptedTcpConnection;
class DeviceStore;
class InjectionEngineCore;
class TcpConnectionHandler;
struct ServerQueues;

class PreLoginServer : public std::enable_shared_from_this<PreLoginServer> {
  public:
    static constexpr std::string_view networkQueueLabel = "com.oxenfold.tavlin.prelogin.tcp";
    static constexpr std::string_view udpQueueLabel = "com.oxenfold.tavlin.prelogin.udp";
    // Each registry holds at most this many; with the TCP one full, the oldest connection that never
    // completed a request head gives its slot to a newcomer.
    static constexpr size_t maxConnectionsPerKind = 64;
    // What the acknowledgement names as the front application at the login window.
    static constexpr std::string_view loginWindowName = "Login";
    static constexpr std::string_view loginWindowBundleID = "com.apple.loginwindow";

    struct Dependencies {
        std::shared_ptr<DeviceStore> deviceStore;              // the read-only store of the mirrors
        std::shared_ptr<InjectionEngineCore> injectionEngine;  // in pre-login mode
        // DNS-SD (none: records are kept, nothing is published).
        std::shared_ptr<ServiceAdvertiser> serviceAdvertiser;
        // Input can be posted (none: not trusted).
        std::function<bool()> accessibilityTrusted;
        // The service name of both records (none or empty: "Mac").
        std::function<std::string()> computerName;
        // The TCP record's "ip" (none: the interface enumerator's).
        std::function<std::optional<std::string>()> primaryIPv4;
        std::shared_ptr<Clock> clock;  // none: the system clock
        NetworkSystem network;         // what transports are classified by
    };

    // All mutable state, behind one lock.
    struct State {
        bool isRunning = false;
        // Every start and every stop moves it on; a start that finds it moved gives up.
        uint64_t startGeneration = 0;
        std::shared_ptr<NetworkListener> tcpListener;
        std::shared_ptr<NetworkListener> udpListener;
        uint16_t tcpPort = 0;
        uint16_t udpPort = 0;
        std::map<ConnectionID, std::shared_ptr<AcceptedTcpConnection>> activeTCPConnections;
        std::map<ConnectionID, std::shared_ptr<UdpFlow>> activeUDPConnections;
        // Flows that delivered at least one authenticated datagram.
        std::set<ConnectionID> authenticatedUDPConnections;
        std::map<ConnectionID, CVTransportKind> udpTransportCache;
        // The newest authenticated flow of each phone: answers go out on it.
        std::map<std::string, std::shared_ptr<UdpFlow>> latestUDPByDevice;
    };

    using BoundPorts = ServerBoundPorts;
    using StartResult = ServerStartResult;

    static std::shared_ptr<PreLoginServer> create(Dependencies dependencies);
    ~PreLoginServer();
    PreLoginServer(const PreLoginServer&) = delete;
    PreLoginServer& operator=(const PreLoginServer&) = delete;

    // Stops first, then opens the UDP and then the TCP listener under the busy-port rule (port 0: any
    // port at once). Blocks the calling thread until decided; a stop meanwhile cancels it.
    StartResult start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts = 15,
                      int retryDelayMs = 150);
    // Closes the listeners and every connection, then writes the store's sequence floors. Any thread,
    // any number of times.
    void stop();

    bool isRunning() const;
    uint16_t tcpPort() const;
    uint16_t udpPort() const;

    // Forgets a connection everywhere; does not cancel it.
    void removeConnection(ConnectionID id);
    CVTransportKind classifyTransport(const NetworkConnection& connection) const;
    // Serves admitted TCP connections; without one they are closed at once.
    void setConnectionHandler(std::shared_ptr<TcpConnectionHandler> handler);

    // ---- HTTP side (pre_login_http.cpp) ----

    const std::shared_ptr<DeviceStore>& deviceStore() const { return dependencies_.deviceStore; }
    const std::shared_ptr<InjectionEngineCore>& injectionEngine() const { return dependencies_.injectionEngine; }
    double now() const { return clock_->now(); }
    // The status and ping answer for a peer at this address: the ports read under the lock, trust asked now.
    PingStatus statusAnswer(const std::string& remoteHost) const;

    // ---- packet channel (pre_login_packets.cpp) ----

    // One datagram of an admitted flow, on the UDP queue: true when it authenticated and was taken
    // (whatever its kind). Exposed for the benchmark and the tests.
    bool handleDatagram(std::span<const uint8_t> datagram, const std::shared_ptr<UdpFlow>& flow);
    // Seals one packet with the device's next server number and sends it on the flow.
    void sendPacket(const CVPacket& packet, const std::string& deviceID,
                    const std::shared_ptr<UdpFlow>& flow);

    // The key combinations allowed at the login window (pre_login_keys.cpp).
    static bool isKeyComboAllowed(std::string_view spec);
    // The text handed to the engine when the allow-list takes the spec, on both channels: the spec
    // cut into pieces by the engine's own reader, each lower-cased, joined with "+". None when it is
    // refused, and always when a piece is blank.
    static std::optional<std::string> allowedKeySpec(std::string_view spec);
    // A key combination's repeat count from the wire: 0 presses once, at most 32.
    static int boundedRepeatCount(uint8_t repeatCount);

    // ---- for tests ----
    template <class Fn>
    decltype(auto) withStateForTesting(Fn&& fn) {
        return state_.withLock(std::forward<Fn>(fn));
    }
    // Told of every attempt to open a listener: "tcp" or "udp", the port, the error of a failed one.
    using ListenerAttemptObserver = tavlin::ListenerAttemptObserver;
    void setListenerAttemptObserverForTesting(ListenerAttemptObserver observer);
    // Waits until what was posted to both queues so far has run.
    void drainQueues();

  private:
    template <class>
    friend class ServerListenerHost;

    explicit PreLoginServer(Dependencies dependencies);

    bool isCurrentGeneration(uint64_t generation) const;
    ListenerOpening startUDPListener(uint16_t port, const std::string& serviceName, bool bonjour);
    ListenerOpening startTCPListener(uint16_t port, uint16_t udpPort, const std::string& serviceName,
                                     bool bonjour);
    void acceptTCPConnection(std::shared_ptr<AcceptedTcpConnection> connection);
    bool acceptUDPConnection(const std::shared_ptr<UdpFlow>& flow);
    std::optional<std::string> primaryIPv4() const;

    // Packet channel.
    struct Opened {
        std::string deviceID;
        uint64_t seq = 0;
        CVPacket packet;
    };
    std::optional<Opened> openDatagram(std::span<const uint8_t> datagram) const;
    bool takeDatagram(Opened opened, const std::shared_ptr<UdpFlow>& flow);
    // What the listeners tell (through ServerListenerHost).
    void udpReceiveCompleted(std::span<const uint8_t> datagram, const std::shared_ptr<UdpFlow>& flow);
    void udpReceivedFromNewSource(std::span<const uint8_t> datagram,
                                  const std::function<std::shared_ptr<UdpFlow>()>& makeFlow);
    void listenerFailed(const NetworkListener* listener, const NetworkServerError& error);
    void endFlow(const std::shared_ptr<UdpFlow>& flow);
    void dispatch(const std::string& deviceID, CVPacket packet, CVTransportKind transport,
                  const std::shared_ptr<UdpFlow>& flow);

    // Declared first, so it goes last.
    std::shared_ptr<ServerQueues> queues_;
    Dependencies dependencies_;
    std::shared_ptr<Clock> clock_;
    Guarded<State> state_;
    Guarded<std::shared_ptr<TcpConnectionHandler>> connectionHandler_;
    Guarded<ListenerAttemptObserver> attemptObserver_;
    std::unique_ptr<RetryPause> retryPause_;
};

}  // namespace tavlin
