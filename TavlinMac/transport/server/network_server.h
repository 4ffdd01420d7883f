#pragma once

// The network side of the host: the TCP listener of the HTTP API, the UDP listener of the sealed
// packet channel, their DNS-SD advertisement, the connection registry and per-phone transmit state,
// the state broadcasts and the Siri monitor. Asio stays in the source files; the server's two queues
// are reached through dispatchOn...() below.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TavlinMac/services/ambient_audio_aura_service.h"
#include "TavlinMac/services/app_catalog_service.h"
#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/services/cursor_terrain_observer.h"
#include "TavlinMac/services/display_brightness_service.h"
#include "TavlinMac/services/eyedropper_service.h"
#include "TavlinMac/services/front_app_monitor.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "TavlinMac/services/mac_file_service.h"
#include "TavlinMac/services/mac_media_service.h"
#include "TavlinMac/services/presenter_spotlight_overlay.h"
#include "TavlinMac/services/privacy_shield_overlay.h"
#include "TavlinMac/services/screen_capture_service.h"
#include "TavlinMac/services/selection_frame_overlay.h"
#include "TavlinMac/services/stage_presenter_service.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "TavlinMac/services/wireless_camera_service.h"
#include "TavlinMac/services/wireless_mic_service.h"
#include "TavlinMac/services/wireless_speaker_service.h"
#include "TavlinMac/transport/server/busy_port_rule.h"
#include "TavlinMac/transport/server/mixer_control_hand_off.h"
#include "TavlinMac/transport/server/network_connection.h"
#include "TavlinMac/transport/server/network_interfaces.h"
#include "TavlinMac/transport/server/network_server_error.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "kit/enum_support.h"
#include "kit/packet.h"
#include "kit/wire_enums.h"
#include "platform/service_advertiser.h"

namespace tavlin {

class AcceptedTcpConnection;
struct ServerQueues;
class DeviceStore;
class HttpConnection;
class HttpConnectionEngine;
class StreamTransferHandlers;
class HttpEngineHost;
class TcpConnectionHandler;

// ---- callback payloads ----

// One report of a phone's activity to the coordinator, built by the UDP receive path.
struct ServerActivityEvent {
    std::string deviceID;
    CVTransportKind transport = CVTransportKind::lan;
    std::optional<int> latencyMs;
    uint64_t packetsReceived = 0;

    bool operator==(const ServerActivityEvent&) const = default;
};

// Something a phone did that the user should see happening.
enum class RemoteSensitiveActivityKind : uint8_t { screenshot, fileAccess, fileUpload, wirelessCamera };

template <>
struct EnumInfo<RemoteSensitiveActivityKind> {
    static constexpr std::array all = {
        RemoteSensitiveActivityKind::screenshot, RemoteSensitiveActivityKind::fileAccess,
        RemoteSensitiveActivityKind::fileUpload, RemoteSensitiveActivityKind::wirelessCamera};
};

// A piece of work running on its own that can be asked to stop.
class CancellableTask {
  public:
    virtual ~CancellableTask() = default;
    virtual void cancel() = 0;
};

// ---- the server ----

class NetworkServer : public std::enable_shared_from_this<NetworkServer> {
  public:
    static constexpr std::string_view controlQueueLabel = "com.oxenfold.tavlin.network.control";
    static constexpr std::string_view udpQueueLabel = "com.oxenfold.tavlin.network.udp";
    // Served by the router besides the kit's routes.
    static constexpr std::string_view clipBatchRoute = "/api/v2/clip/batch";
    // Read from loopback clients and compared in constant time with localLoopbackToken().
    static constexpr std::string_view localTokenHeader = "X-CV-Local-Token";
    // Each registry holds at most this many connections; one more is refused, unless a TCP connection
    // that never completed a request head is registered: the oldest of those gives its slot up.
    static constexpr size_t maxConnectionsPerKind = 64;

    // Everything the server calls. The services held for the routes (clipboard, screen capture,
    // catalogues) may be left empty; every other service is needed.
    struct Services {
        std::shared_ptr<DeviceStore> deviceStore;
        std::shared_ptr<InjectionEngineInterface> injectionEngine;
        std::shared_ptr<ClipboardService> clipboardService;
        std::shared_ptr<ScreenCaptureService> screenCaptureService;
        std::shared_ptr<AppCatalogService> appCatalogService;
        std::shared_ptr<FrontAppMonitor> frontAppMonitor;
        std::shared_ptr<MacMediaService> macMediaService;
        std::shared_ptr<MacFileService> macFileService;

        // The process's single instances, handed in so tests can use fakes.
        std::shared_ptr<CursorTerrainObserver> cursorTerrainObserver;
        std::shared_ptr<EyedropperService> eyedropperService;
        std::shared_ptr<StagePresenterService> stagePresenterService;
        std::shared_ptr<SelectionFrameOverlay> selectionFrameOverlay;
        std::shared_ptr<PrivacyShieldOverlay> privacyShieldOverlay;
        std::shared_ptr<PresenterSpotlightOverlay> presenterSpotlightOverlay;
        std::shared_ptr<AmbientAudioAuraService> ambientAudioAuraService;
        std::shared_ptr<WirelessSpeakerService> wirelessSpeakerService;
        std::shared_ptr<WirelessMicService> wirelessMicService;
        std::shared_ptr<WirelessCameraService> wirelessCameraService;
        std::shared_ptr<DisplayBrightnessService> displayBrightnessService;
        std::shared_ptr<SystemAudioPowerService> systemAudioPowerService;

        // Platform: DNS-SD (none: nothing is advertised), the accessibility-trust query (none: not
        // trusted), the main thread's task runner (none: tasks run on the caller's thread), the clock
        // (none: the system clock) and the primary address for the TXT key "ip" (none: the enumerator's).
        std::shared_ptr<ServiceAdvertiser> serviceAdvertiser;
        std::function<bool()> accessibilityTrusted;
        std::function<void(std::function<void()>)> mainActor;
        std::shared_ptr<Clock> clock;
        std::function<std::optional<std::string>()> primaryIPv4;
        // The interface list and sysfs tree the phones' links are classified by, and the status route's
        // endpoints read from (default: this machine's).
        NetworkSystem network;
    };

    // Timings of the Siri monitor.
    struct SiriMonitorConfig {
        using VisibilityProbe = std::function<void(std::function<void(bool visible)> answer)>;

        std::chrono::milliseconds pollInterval{250};
        std::chrono::milliseconds neverAppearedTimeout{4000};
        std::chrono::milliseconds maxDuration{90'000};
        int consecutiveGoneThreshold = 2;
        std::chrono::milliseconds escProbeDelay{220};
        std::chrono::milliseconds escConfirmDelay{130};
        // When set, its answer alone is the visibility probe.
        VisibilityProbe liveProbeOverride;
    };

    // The parsed body of the shot-frame route.
    struct ShotFramePayload {
        bool show = false;
        std::optional<uint32_t> displayID;
        std::optional<NormalizedRect> selectionRect;
        std::vector<LiveOverlayAnnotation> annotations;

        bool operator==(const ShotFramePayload&) const = default;
    };

    using ActivityCallback = std::function<void(const ServerActivityEvent&)>;
    using SensitiveActivityCallback = std::function<void(RemoteSensitiveActivityKind)>;
    using ListenerFailureCallback = std::function<void(const NetworkServerError&)>;

    // All mutable state of the server, behind one lock.
    struct ServerState {
        // A start or a stop moves the generation on; a start that finds it moved gives up.
        bool isRunning = false;
        uint64_t startGeneration = 0;
        std::shared_ptr<NetworkListener> tcpListener;
        std::shared_ptr<NetworkListener> udpListener;
        uint16_t tcpPort = 0;
        uint16_t udpPort = 0;
        // What the advertised records were made of, so a new session mode can rewrite them.
        std::string macName = "Mac";
        bool enableBonjour = true;
        CVSessionMode lastBonjourSessionMode = CVSessionMode::desktop;

        // Activity reports are paced: a packet reports when its link changed, a heartbeat also once a
        // while has passed.
        uint64_t packetsReceived = 0;
        uint64_t lastActivityEmitNs = 0;
        std::optional<CVTransportKind> lastReportedTransport;

        // Settings: a stop keeps them.
        ScreenCapturePreference capturePreference = ScreenCapturePreference::automatic;
        bool allowRemoteScreenshots = true;
        bool allowRemoteFileBrowsing = true;

        // The connection registry. A flow is authenticated once a datagram of it opened; answers and
        // broadcasts go only to the newest authenticated flow of each phone.
        std::map<ConnectionID, std::shared_ptr<AcceptedTcpConnection>> activeTCPConnections;
        std::map<ConnectionID, std::shared_ptr<UdpFlow>> activeUDPConnections;
        std::set<ConnectionID> authenticatedUDPConnections;
        std::map<ConnectionID, CVTransportKind> udpTransportCache;
        std::map<std::string, std::shared_ptr<UdpFlow>> latestUDPByDevice;
        // One media probe per phone at a time.
        std::set<std::string> heartbeatProbeInFlightByDevice;

        // Heartbeat answers take the security state and trust from here rather than asking every
        // time; they are refreshed off the UDP queue once stale.
        std::optional<bool> cachedAXTrusted;
        std::optional<SessionSecurityState> cachedSecuritySnapshot;
        uint64_t lastSysCacheRefreshNs = 0;
        bool sysCacheRefreshInFlight = false;

        // What each phone was last told, so a heartbeat repeats what changed.
        std::map<std::string, bool> lastMediaActiveByDevice;
        std::map<std::string, std::pair<CVSessionMode, bool>> lastSessionStateByDevice;
        std::map<std::string, bool> lastSiriStateSentByDevice;
        // Only the phone that turned the speaker on hears it.
        std::optional<std::string> wirelessSpeakerDeviceID;

        // One per broadcast kind: a newer broadcast (or a stop) cancels the pending repeats of an older one.
        uint64_t siriBroadcastGen = 0;
        uint64_t micDemandBroadcastGen = 0;
        uint64_t micStateBroadcastGen = 0;
        uint64_t camDemandBroadcastGen = 0;
        uint64_t camStateBroadcastGen = 0;
        uint64_t sessionBroadcastGen = 0;
        uint64_t mediaBroadcastGen = 0;

        // A newer watch or a stop moves the generation on, and the older watch's pending steps do nothing.
        bool siriActive = false;
        uint64_t siriMonitorGeneration = 0;
        std::shared_ptr<CancellableTask> siriMonitorTask;
        SiriMonitorConfig siriMonitorConfig;

        // Copied out and called outside the lock.
        ActivityCallback onActivity;
        SensitiveActivityCallback onSensitiveActivity;
        // Told when a listener stops serving after the start.
        ListenerFailureCallback onListenerFailure;
    };

    using BoundPorts = ServerBoundPorts;
    using StartResult = ServerStartResult;

    // A server that is not running. The upload directory defaults to ~/Downloads/Tavlin
    // (~/Downloads/TavlinDev on the dev track); it is not created here. Throws std::invalid_argument
    // when a needed service is missing.
    static std::shared_ptr<NetworkServer> create(Services services,
                                                 std::optional<std::filesystem::path> uploadDirectory = {});
    ~NetworkServer();
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // ---- lifecycle ----

    // Stops the server if it runs, then opens the UDP listener and the TCP listener (port 0: any
    // port). A busy port is tried `attempts` times (at least once), `retryDelayMs` apart, before any
    // port is taken; a stop or a newer start during that time cancels this start. Blocks the calling
    // thread until it is decided: call it off the main thread.
    StartResult start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts = 15,
                      int retryDelayMs = 150);
    // Closes both listeners and every connection and resets the per-phone state; harmless when not
    // running. Any thread.
    void stop();

    // ---- settings and accessors (each one hold of the state lock) ----
    void setCapturePreference(ScreenCapturePreference preference);
    void setAllowRemoteScreenshots(bool allow);
    void setAllowRemoteFileBrowsing(bool allow);
    void setOnActivity(ActivityCallback callback);
    void setOnSensitiveActivity(SensitiveActivityCallback callback);
    // Told, on the control queue, when a listener fails after the start; the server has stopped then.
    void setOnListenerFailure(ListenerFailureCallback callback);
    // Serves accepted TCP connections; without one they are closed at once.
    void setConnectionHandler(std::shared_ptr<TcpConnectionHandler> handler);
    // Serves accepted TCP connections with the HTTP engine of the API.
    void setHttpEngine(std::shared_ptr<HttpConnectionEngine> engine);
    // What the HTTP engine needs of this server. It holds the server weakly, so the engine may keep it.
    std::shared_ptr<HttpEngineHost> httpEngineHost();
    // The streamed upload and raw download of this server, for the engine's dependencies; they store
    // into uploadDirectory() and serve the document catalogue.
    std::shared_ptr<StreamTransferHandlers> streamTransferHandlers() const { return streamHandlers_; }

    bool isRunning() const;
    uint16_t tcpPort() const;
    uint16_t udpPort() const;
    bool allowRemoteScreenshots() const;
    bool allowRemoteFileBrowsing() const;
    uint64_t packetsReceived() const;
    ScreenCapturePreference capturePreference() const;

    const std::filesystem::path& uploadDirectory() const { return uploadDirectory_; }
    // 64 lower-case hexadecimal digits, new for every server. Never logged.
    const std::string& localLoopbackToken() const { return localLoopbackToken_; }
    const Services& services() const { return services_; }

    // Calls the sensitive-activity callback, outside the lock, on the caller's thread.
    void notifySensitiveActivity(RemoteSensitiveActivityKind kind);
    // The phone the speaker stream goes to. Clearing forgets it when it is `deviceID`, or whichever it
    // is when `deviceID` is absent. Any thread.
    void setSpeakerDevice(const std::string& deviceID);
    void clearSpeakerDevice(const std::optional<std::string>& deviceID);

    // The 32 bytes of a SHA-256 digest as two lower-case hexadecimal digits each, in order.
    static std::vector<std::string> hexByteStrings(std::span<const uint8_t> digest);
    // Over which kind of link the peer of a connection reaches us.
    CVTransportKind classifyTransport(const NetworkConnection& connection) const;

    // ---- queues ----
    // The control queue (TCP, timers, media probes, mixer control) and the UDP queue (datagrams and
    // every packet send) are one thread each. Tasks posted after the server is destroyed are dropped.
    void dispatchOnNetworkQueue(std::function<void()> task);
    void dispatchOnUDPQueue(std::function<void()> task);
    void dispatchOnUDPQueueAfter(std::chrono::nanoseconds delay, std::function<void()> task);
    bool isOnNetworkQueue() const;
    bool isOnUDPQueue() const;
    // Runs the task on the main thread (through Services::mainActor); returns at once.
    void runOnMainActor(std::function<void()> task);
    // Monotonic time in nanoseconds, from the server's clock.
    uint64_t monotonicNanos() const;

    // Takes a connection out of the registry (TCP or UDP); a removed UDP flow may tell the aura and
    // speaker services and release held input. Any thread.
    void removeConnection(ConnectionID id);

    // Waits until every task posted to both queues so far has run, and every mixer packet taken so far has
    // been applied (tests, orderly shutdown).
    void drainQueues();

    // ---- for tests ----
    // Runs `fn` on the state record under the lock.
    template <class Fn>
    decltype(auto) withStateForTesting(Fn&& fn) {
        return state_.withLock(std::forward<Fn>(fn));
    }
    // Told of every attempt to open a listener: "tcp" or "udp", the requested port (0: any), and the
    // error when the attempt failed.
    using ListenerAttemptObserver = tavlin::ListenerAttemptObserver;
    void setListenerAttemptObserverForTesting(ListenerAttemptObserver observer);
    // How often, in this process, a server went while its queues still had work after the time-out
    // (a connection, timer or task that never ended).
    static uint64_t queueStopsForcedForTesting();

    // ---- UDP receive path, broadcasts and the send path, Siri monitor ----

    // Datagrams the receive path dropped since the server was made, by the first reason that
    // ruled each one out. Nothing else tells of them: they are not logged and get no answer.
    struct DatagramDrops {
        uint64_t malformed = 0;      // empty, under 35 bytes, wrong magic or version
        uint64_t unknownDevice = 0;  // no paired device with a session key has the header's hash
        uint64_t replayed = 0;       // its sequence number was already taken from that device
        uint64_t unopened = 0;       // no candidate's key opens it (forged, wrong key or direction)
        uint64_t undecodable = 0;    // it opened, but the payload is not a packet
        uint64_t nonFinite = 0;      // an authenticated packet with a position or scrub amount not finite
        uint64_t outOfRange = 0;     // an authenticated packet with an amount its feature refuses
        uint64_t total() const {
            return malformed + unknownDevice + replayed + unopened + undecodable + nonFinite + outOfRange;
        }
        bool operator==(const DatagramDrops&) const = default;
    };
    DatagramDrops datagramDrops() const;

    // State broadcasts to every connected phone. Each returns at once; the sends happen on the UDP
    // queue. Microphone, camera, session and Siri state are repeated a few times, and a newer
    // broadcast of the same kind (or a stop) cancels the sends of an older one still pending.
    void broadcastMicState(const WirelessMicService::StatusSnapshot& status);
    void broadcastMicDemand(bool active);
    void broadcastCameraState(const WirelessCameraService::StatusSnapshot& status);
    void broadcastCameraDemand(bool active);
    void broadcastSiriState(bool active);
    // The new session security state: republishes the advertised mode and tells the phones.
    void updateSessionMode(const SessionSecurityState& security);
    // The frontmost application changed: an unsolicited ack to each phone (with an empty
    // application while the session is locked or at the login window), then the new media state.
    void frontAppChanged(const FrontAppSnapshot& app);
    void broadcastMediaState(bool videoActive, bool hasDirectBar, float progress);
    // Once to every connected phone, no repeat.
    void broadcastPacket(const CVPacket& packet);
    // One chunk of the speaker stream, to the phone that turned the speaker on; dropped when that
    // phone is not connected.
    void sendSpeakerAudioFrame(uint32_t seq, uint32_t sampleRate, uint8_t channels, uint8_t flags,
                               std::span<const uint8_t> payload);
    // A media state to one phone on one flow, when the server still runs.
    void sendMediaState(const std::string& deviceID, const std::shared_ptr<UdpFlow>& connection,
                        bool videoActive, bool hasDirectBar, float progress);
    // Rewrites the advertised TXT records when the running server advertises and the mode changed.
    void republishBonjourSessionMode(CVSessionMode mode);

    // Siri: watches a session opened from a phone until Siri is gone, never showed, or has been up
    // too long, then releases the Siri microphone and tells the phones.
    void startSiriMonitor();
    // Ends a Siri session at once; `broadcast` tells the phones.
    void stopSiriMonitor(bool broadcast);
    // After an escape key: ends the session when Siri is gone at two checks in a row.
    void confirmSiriDismissal();
    // "esc" or "escape", in any case, with white space around it.
    static bool isEscapeKey(std::string_view spec);
    void setSiriMonitorConfig(SiriMonitorConfig config);
    SiriMonitorConfig siriMonitorConfig() const;

    // Runs delayed work of the broadcasts and the Siri monitor: `task` on the UDP queue once `delay`
    // has passed. By default the queue's own timer; tests hand in one driven by a manual clock.
    using DelayedDispatch = std::function<void(std::chrono::nanoseconds delay, std::function<void()> task)>;
    void setDelayedDispatch(DelayedDispatch dispatch);

  private:
    // (device id, its newest flow) of every connected phone, in device-id order.
    using PhoneFlows = std::vector<std::pair<std::string, std::shared_ptr<UdpFlow>>>;
    enum class BroadcastKind : uint8_t { siri, micDemand, micState, camDemand, camState, session, media };
    struct SiriWatch;

    // A datagram whose seal opened under a paired phone's session key and whose payload decoded. Its
    // sequence number is not committed yet: nothing of it has been recorded anywhere.
    struct OpenedDatagram {
        std::string deviceID;
        uint64_t seq = 0;
        CVPacket packet;
    };

    // Receive path (network_server_udp.cpp).
    // The header check, the candidates of the header's device hash and their opens. None (and the
    // drop counted) when the datagram does not authenticate; it then costs no more than that.
    std::optional<OpenedDatagram> openDatagram(std::span<const uint8_t> frame);
    // Commits the sequence number, marks the phone seen, makes the flow its newest and dispatches the
    // packet. False for a replay, or for a flow no longer registered.
    bool takeDatagram(OpenedDatagram datagram, const std::shared_ptr<UdpFlow>& flow);
    // The end of one receive: a flow that is not (or no longer) authenticated, or a stopped server,
    // gives the flow up.
    void finishReceive(bool authenticated, const std::shared_ptr<UdpFlow>& flow);
    void dispatchPacket(const std::string& deviceID, CVPacket packet, CVTransportKind transport,
                        const std::shared_ptr<UdpFlow>& flow, uint64_t nowNs);
    void answerHeartbeat(const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow,
                         CVTransportKind transport, const CVPacket::heartbeat& heartbeat, uint64_t nowNs);
    // Counts the packet and hands back the activity callback when a report is due.
    ActivityCallback activityStep(bool heartbeat, CVTransportKind transport, uint64_t nowNs, uint64_t& count);
    std::optional<int> heartbeatLatencyMs(uint64_t clientTimeMs) const;
    void refreshSecuritySnapshot();
    void reportMediaState(const std::string& deviceID, uint32_t seq, const std::shared_ptr<UdpFlow>& flow);
    // One mixer packet's effect; `deltaSteps` may be the sum of several packets' steps.
    void applyMixerControl(CVMixerRail rail, int deltaSteps, float scalar);
    // Any thread: the shield's own coalescing entry takes it to the main thread.
    void applyShieldState(bool active, bool muteAudio);
    // The input engine finished a scrub step of this phone: its media state goes back on its flow.
    void mediaScrubCompleted(const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow,
                             bool videoActive, bool hasDirectBar, float progress);
    bool isAccessibilityTrusted() const;
    void countDrop(uint64_t DatagramDrops::*reason);

    // Send path and broadcasts (network_server_broadcast.cpp). sendPacket runs on the UDP queue.
    void sendPacket(const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow, const CVPacket& packet);
    void broadcastGuarded(BroadcastKind kind, CVPacket packet, std::vector<std::chrono::milliseconds> repeats,
                          const std::function<void(ServerState&, const PhoneFlows&)>& record = {});
    void dispatchAfter(std::chrono::nanoseconds delay, std::function<void()> task);
    static PhoneFlows phoneFlows(const ServerState& state);
    static uint64_t& broadcastGeneration(ServerState& state, BroadcastKind kind);
    static CVPacket::ack frontAppAck(uint32_t seq, uint64_t echoClientTimeMs, const FrontAppSnapshot& front,
                                     bool trusted, CVTransportKind transport);

    // Siri monitor (network_server_siri.cpp).
    void probeSiriVisibility(const SiriMonitorConfig& config, std::function<void(bool)> answer);
    void siriWatchRound(std::shared_ptr<SiriWatch> watch);
    void finishSiriSession(const std::shared_ptr<SiriWatch>& watch);
    void siriEscapeCheck(uint64_t generation, SiriMonitorConfig config, bool confirming);
    bool siriStillCurrent(uint64_t generation) const;

    Guarded<DatagramDrops> datagramDrops_;
    Guarded<DelayedDispatch> delayedDispatch_;

  public:
    // ---- end of the UDP receive path, broadcasts and the send path, Siri monitor ----

  private:
    std::shared_ptr<StreamTransferHandlers> streamHandlers_;

    using Queues = ServerQueues;
    template <class>
    friend class ServerListenerHost;
    class EngineHost;


    explicit NetworkServer(Services services, std::optional<std::filesystem::path> uploadDirectory);

    // Listeners and the connection registry (network_server_connections.cpp).
    ListenerOpening makeUDPListener(uint16_t port, const std::string& macName, CVSessionMode mode,
                                    bool enableBonjour);
    ListenerOpening makeTCPListener(uint16_t port, uint16_t udpPort, const std::string& macName,
                                    CVSessionMode mode, bool enableBonjour);
    // Registers and serves the connection, or cancels it.
    void acceptTCPConnection(std::shared_ptr<AcceptedTcpConnection> connection);
    // Registers the flow; false (and the flow cancelled) when it is refused.
    bool acceptUDPConnection(const std::shared_ptr<UdpFlow>& flow);
    void listenerFailed(const NetworkListener* listener, NetworkServerError error);
    // A signed request carried the phone's round trip: an activity report, outside the lock.
    void reportRoundTrip(const std::string& deviceID, CVTransportKind transport, int latencyMs);
    // The camera stream takes the connection: it leaves the registry, so a stop no longer closes it.
    void cameraStreamTakingOver(const HttpConnection& connection);
    ServiceTXTRecord tcpTXTRecord(CVSessionMode mode, uint16_t udpPort, uint16_t tcpPort,
                                  const std::string& macName) const;
    std::optional<std::string> primaryIPv4() const;

    // Lifecycle (network_server.cpp).
    bool isCurrentGeneration(uint64_t generation) const;
    void registerServiceHooks(uint64_t generation);

    // Implemented with the receive path (network_server_udp.cpp). One datagram that arrived on a
    // registered flow, on the UDP queue; the flow's next datagram is handled only after it returns.
    void udpReceiveCompleted(std::span<const uint8_t> content, const std::shared_ptr<UdpFlow>& flow);
    // A datagram from a source without a flow: `makeFlow` makes the source's flow (none when the
    // listener holds its most flows), and is called only once the datagram authenticates.
    void udpReceivedFromNewSource(std::span<const uint8_t> content,
                                  const std::function<std::shared_ptr<UdpFlow>()>& makeFlow);
    // The service hooks registered at start; each builds a packet for the phones.
    void cursorTerrainChanged(uint8_t kind, uint8_t edgeMask);
    void eyedropperColorChanged(bool active, uint8_t red, uint8_t green, uint8_t blue);
    void audioAuraChanged(bool active, uint8_t bass, uint8_t mid);
    void presenterStateChanged(bool active, uint16_t slideIndex, uint16_t slideTotal);
    void speakerAudioFrame(uint32_t seq, uint32_t sampleRate, uint8_t channels, uint8_t flags,
                           std::span<const uint8_t> payload);

    // Declared first, so it goes last: whatever the other members hold (a connection handler, and so
    // sockets handed over to the camera stream) is gone before the io_contexts. The destructor ends
    // the queues' threads before any member goes.
    std::shared_ptr<Queues> queues_;
    Services services_;
    std::filesystem::path uploadDirectory_;
    std::string localLoopbackToken_;
    std::shared_ptr<Clock> clock_;
    Guarded<ServerState> state_;
    Guarded<std::shared_ptr<TcpConnectionHandler>> connectionHandler_;
    Guarded<ListenerAttemptObserver> attemptObserver_;
    // Start's hook registration and stop's service teardown take turns.
    struct RetryWait;
    std::unique_ptr<RetryWait> retryWait_;
    // The pause between two tries of a busy port, on the server's clock; a stop ends it early.
    std::unique_ptr<RetryPause> retryPause_;
    // Mixer packets, applied off the packet path and coalesced per rail.
    std::unique_ptr<MixerControlHandOff> mixerHandOff_;
    // The device store's removals, which stop what the removed phone is typing.
    std::optional<uint64_t> removalObserver_;
};

}  // namespace tavlin
