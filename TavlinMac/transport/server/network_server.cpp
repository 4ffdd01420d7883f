#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/http/file_work_executor.h"
#include "TavlinMac/transport/http/http_upload.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/server_queues.h"
#include "TavlinMac/transport/server/tcp_connection_handler.h"
#include "TavlinMac/transport/server/tcp_listener.h"
#include "base/logger.h"
#include "kit/crypto.h"
#include "kit/track_config.h"
#include "platform/paths.h"

namespace tavlin {

struct NetworkServer::RetryWait {
    // Start's hook registration and stop's service teardown take turns. No lock is held while the
    // services are called, so a service may call back into the server; a turn already held by the
    // calling thread (a service that stops the server from within such a call) is not waited for.
    std::mutex hooks;
    std::condition_variable hooksFree;
    bool hooksBusy = false;
    std::thread::id hooksOwner;

    bool takeHooksTurn() {
        std::unique_lock lock(hooks);
        if (hooksBusy && hooksOwner == std::this_thread::get_id()) return false;
        hooksFree.wait(lock, [this] { return !hooksBusy; });
        hooksBusy = true;
        hooksOwner = std::this_thread::get_id();
        return true;
    }

    void giveHooksTurnBack() {
        {
            std::lock_guard lock(hooks);
            hooksBusy = false;
            hooksOwner = {};
        }
        hooksFree.notify_all();
    }

    // The turn, for one scope.
    class HooksTurn {
      public:
        explicit HooksTurn(RetryWait& wait) : wait_(wait), taken_(wait.takeHooksTurn()) {}
        ~HooksTurn() {
            if (taken_) wait_.giveHooksTurnBack();
        }
        HooksTurn(const HooksTurn&) = delete;
        HooksTurn& operator=(const HooksTurn&) = delete;

      private:
        RetryWait& wait_;
        bool taken_;
    };
};

std::shared_ptr<NetworkServer> NetworkServer::create(Services services,
                                                     std::optional<std::filesystem::path> uploadDirectory) {
    auto require = [](const void* p, const char* name) {
        if (!p) throw std::invalid_argument(std::string("NetworkServer needs ") + name);
    };
    require(services.deviceStore.get(), "a device store");
    require(services.injectionEngine.get(), "an injection engine");
    require(services.frontAppMonitor.get(), "a front-application monitor");
    require(services.cursorTerrainObserver.get(), "a cursor terrain observer");
    require(services.eyedropperService.get(), "an eyedropper service");
    require(services.stagePresenterService.get(), "a stage presenter service");
    require(services.selectionFrameOverlay.get(), "a selection frame overlay");
    require(services.privacyShieldOverlay.get(), "a privacy shield overlay");
    require(services.presenterSpotlightOverlay.get(), "a presenter spotlight overlay");
    require(services.ambientAudioAuraService.get(), "an audio aura service");
    require(services.wirelessSpeakerService.get(), "a wireless speaker service");
    require(services.wirelessMicService.get(), "a wireless microphone service");
    require(services.wirelessCameraService.get(), "a wireless camera service");
    require(services.displayBrightnessService.get(), "a display brightness service");
    require(services.systemAudioPowerService.get(), "a system audio service");
    std::shared_ptr<NetworkServer> server(new NetworkServer(std::move(services), std::move(uploadDirectory)));
    std::weak_ptr<NetworkServer> weak = server;
    StreamTransferDependencies transfer;
    transfer.uploadDirectory = server->uploadDirectory_;
    transfer.macFileService = server->services_.macFileService;
    transfer.allowRemoteFileBrowsing = [weak] {
        auto s = weak.lock();
        return !s || s->allowRemoteFileBrowsing();
    };
    transfer.onFileUpload = [weak] {
        if (auto s = weak.lock()) s->notifySensitiveActivity(RemoteSensitiveActivityKind::fileUpload);
    };
    transfer.onFileAccess = [weak] {
        if (auto s = weak.lock()) s->notifySensitiveActivity(RemoteSensitiveActivityKind::fileAccess);
    };
    // The one file-work executor of the server: the network queues hand it every blocking file step.
    transfer.fileWork = std::make_shared<FileWorkExecutor>();
    server->streamHandlers_ = std::make_shared<StreamTransferHandlers>(std::move(transfer));
    server->mixerHandOff_ = std::make_unique<MixerControlHandOff>(
        [weak](CVMixerRail rail, const MixerControlHandOff::Pending& pending) {
            auto s = weak.lock();
            if (!s) return;
            if (pending.level) s->applyMixerControl(rail, pending.levelSteps, *pending.level);
            if (!pending.level || pending.steps != 0) s->applyMixerControl(rail, pending.steps, -1);
        });
    // A removed phone's text stops at once, whether or not its flow is still open.
    server->removalObserver_ = server->services_.deviceStore->addRemovalObserver(
        [engine = std::weak_ptr<InjectionEngineInterface>(server->services_.injectionEngine)](
            const std::string& deviceID) {
            if (const auto alive = engine.lock()) alive->stopTextsOf(deviceID);
        });
    return server;
}

NetworkServer::NetworkServer(Services services, std::optional<std::filesystem::path> uploadDirectory)
    : queues_(std::make_shared<Queues>()),
      services_(std::move(services)),
      retryWait_(std::make_unique<RetryWait>()) {
    clock_ = services_.clock ? services_.clock : Clock::system();
    retryPause_ = std::make_unique<RetryPause>(clock_);
    if (uploadDirectory) {
        uploadDirectory_ = *uploadDirectory;
    } else {
        const char* folder = TLTrackConfig::current().isDev() ? "TavlinDev" : "Tavlin";
        uploadDirectory_ = platform::downloadsDirectory() / folder;
    }
    localLoopbackToken_ = CVCrypto::hexLower(CVCrypto::randomBytes(32));
    queues_->startThreads();
}

NetworkServer::~NetworkServer() {
    if (removalObserver_) services_.deviceStore->removeRemovalObserver(*removalObserver_);
    stop();
    queues_->shutdown();
    // File work still under way hands its results to the queues' io_contexts: it ends while they exist.
    streamHandlers_->fileWork().drain();
}

// ---- lifecycle ----

bool NetworkServer::isCurrentGeneration(uint64_t generation) const {
    return state_.withLock([&](const ServerState& s) { return s.startGeneration == generation; });
}

void NetworkServer::registerServiceHooks(uint64_t generation) {
    RetryWait::HooksTurn turn(*retryWait_);
    // A stop that came after the listeners were stored has torn everything down already.
    if (!isCurrentGeneration(generation)) return;
    std::weak_ptr<NetworkServer> weak = weak_from_this();

    services_.cursorTerrainObserver->setOnTerrainChange([weak](uint8_t kind, uint8_t edgeMask) {
        if (auto server = weak.lock()) server->cursorTerrainChanged(kind, edgeMask);
    });
    services_.cursorTerrainObserver->setEnabled(true);
    services_.eyedropperService->setOnColorUpdate(
        [weak](bool active, uint8_t red, uint8_t green, uint8_t blue) {
            if (auto server = weak.lock()) server->eyedropperColorChanged(active, red, green, blue);
        });
    services_.ambientAudioAuraService->setOnAuraUpdate([weak](bool active, uint8_t bass, uint8_t mid) {
        if (auto server = weak.lock()) server->audioAuraChanged(active, bass, mid);
    });
    services_.stagePresenterService->setOnStateChange([weak](bool active, uint16_t index, uint16_t total) {
        if (auto server = weak.lock()) server->presenterStateChanged(active, index, total);
    });
    services_.stagePresenterService->setEnabled(true);
    services_.wirelessSpeakerService->setOnAudioFrame([weak](uint32_t seq, uint32_t sampleRate,
                                                             uint8_t channels, uint8_t flags,
                                                             std::span<const uint8_t> payload) {
        if (auto server = weak.lock()) server->speakerAudioFrame(seq, sampleRate, channels, flags, payload);
    });
}

void NetworkServer::stop() {
    stopSiriMonitor(false);

    std::shared_ptr<NetworkListener> tcpListener;
    std::shared_ptr<NetworkListener> udpListener;
    std::vector<std::shared_ptr<AcceptedTcpConnection>> tcpConnections;
    std::vector<std::shared_ptr<UdpFlow>> udpFlows;
    state_.withLock([&](ServerState& s) {
        ++s.startGeneration;
        ++s.siriBroadcastGen;
        ++s.micDemandBroadcastGen;
        ++s.micStateBroadcastGen;
        ++s.camDemandBroadcastGen;
        ++s.camStateBroadcastGen;
        ++s.sessionBroadcastGen;
        ++s.mediaBroadcastGen;
        tcpListener = std::move(s.tcpListener);
        udpListener = std::move(s.udpListener);
        for (auto& [id, connection] : s.activeTCPConnections) tcpConnections.push_back(connection);
        for (auto& [id, flow] : s.activeUDPConnections) udpFlows.push_back(flow);
        s.tcpListener.reset();
        s.udpListener.reset();
        s.activeTCPConnections.clear();
        s.activeUDPConnections.clear();
        s.authenticatedUDPConnections.clear();
        s.udpTransportCache.clear();
        s.latestUDPByDevice.clear();
        s.heartbeatProbeInFlightByDevice.clear();
        s.lastMediaActiveByDevice.clear();
        s.lastSessionStateByDevice.clear();
        s.lastSiriStateSentByDevice.clear();
        s.wirelessSpeakerDeviceID.reset();
        s.tcpPort = 0;
        s.udpPort = 0;
        s.lastActivityEmitNs = 0;
        s.lastReportedTransport.reset();
        s.isRunning = false;
    });
    // Wakes a start waiting between attempts.
    retryPause_->wake();

    if (tcpListener) tcpListener->cancel();
    if (udpListener) udpListener->cancel();
    for (auto& connection : tcpConnections) connection->cancel();
    for (auto& flow : udpFlows) flow->cancel();
    // No button or key stays held by a phone that is gone.
    if (!udpFlows.empty()) services_.injectionEngine->releaseAll();
    // The routes' work for those connections: what has not started is answered with an error, what
    // runs finishes, and the threads go.
    if (const auto handler = connectionHandler_.snapshot()) handler->stop();

    runOnMainActor([selection = services_.selectionFrameOverlay, shield = services_.privacyShieldOverlay,
                    spotlight = services_.presenterSpotlightOverlay] {
        selection->hide();
        shield->hide();
        spotlight->hide();
    });

    RetryWait::HooksTurn turn(*retryWait_);
    services_.cursorTerrainObserver->setEnabled(false);
    services_.cursorTerrainObserver->setOnTerrainChange(nullptr);
    services_.ambientAudioAuraService->stop();
    services_.ambientAudioAuraService->setOnAuraUpdate(nullptr);
    services_.wirelessSpeakerService->setOnAudioFrame(nullptr);
    services_.wirelessSpeakerService->stop(WirelessSpeakerService::StopReason::userRequested);
    services_.stagePresenterService->setOnStateChange(nullptr);
    // The callback goes first: a stop finishing on the service's queue after a quick restart must not
    // clear the callback that restart installed. Without notification nothing is reported anyway.
    services_.eyedropperService->setOnColorUpdate(nullptr);
    services_.eyedropperService->stop(false);
    services_.displayBrightnessService->restoreDisplayGamma();
}

// ---- settings and accessors ----

void NetworkServer::setCapturePreference(ScreenCapturePreference preference) {
    state_.withLock([&](ServerState& s) { s.capturePreference = preference; });
}

void NetworkServer::setAllowRemoteScreenshots(bool allow) {
    state_.withLock([&](ServerState& s) { s.allowRemoteScreenshots = allow; });
}

void NetworkServer::setAllowRemoteFileBrowsing(bool allow) {
    state_.withLock([&](ServerState& s) { s.allowRemoteFileBrowsing = allow; });
}

void NetworkServer::setOnActivity(ActivityCallback callback) {
    state_.withLock([&](ServerState& s) { s.onActivity = std::move(callback); });
}

void NetworkServer::setOnSensitiveActivity(SensitiveActivityCallback callback) {
    state_.withLock([&](ServerState& s) { s.onSensitiveActivity = std::move(callback); });
}

void NetworkServer::setOnListenerFailure(ListenerFailureCallback callback) {
    state_.withLock([&](ServerState& s) { s.onListenerFailure = std::move(callback); });
}

uint64_t NetworkServer::queueStopsForcedForTesting() {
    return Queues::forcedStops.load(std::memory_order_relaxed);
}

void NetworkServer::setListenerAttemptObserverForTesting(ListenerAttemptObserver observer) {
    attemptObserver_.withLock([&](ListenerAttemptObserver& o) { o = std::move(observer); });
}

void NetworkServer::setConnectionHandler(std::shared_ptr<TcpConnectionHandler> handler) {
    connectionHandler_.withLock([&](std::shared_ptr<TcpConnectionHandler>& h) { h = std::move(handler); });
}

bool NetworkServer::isRunning() const {
    return state_.withLock([](const ServerState& s) { return s.isRunning; });
}

uint16_t NetworkServer::tcpPort() const {
    return state_.withLock([](const ServerState& s) { return s.tcpPort; });
}

uint16_t NetworkServer::udpPort() const {
    return state_.withLock([](const ServerState& s) { return s.udpPort; });
}

bool NetworkServer::allowRemoteScreenshots() const {
    return state_.withLock([](const ServerState& s) { return s.allowRemoteScreenshots; });
}

bool NetworkServer::allowRemoteFileBrowsing() const {
    return state_.withLock([](const ServerState& s) { return s.allowRemoteFileBrowsing; });
}

uint64_t NetworkServer::packetsReceived() const {
    return state_.withLock([](const ServerState& s) { return s.packetsReceived; });
}

ScreenCapturePreference NetworkServer::capturePreference() const {
    return state_.withLock([](const ServerState& s) { return s.capturePreference; });
}

void NetworkServer::notifySensitiveActivity(RemoteSensitiveActivityKind kind) {
    auto callback = state_.withLock([](const ServerState& s) { return s.onSensitiveActivity; });
    if (callback) callback(kind);
}

void NetworkServer::setSpeakerDevice(const std::string& deviceID) {
    state_.withLock([&](ServerState& s) { s.wirelessSpeakerDeviceID = deviceID; });
}

void NetworkServer::clearSpeakerDevice(const std::optional<std::string>& deviceID) {
    state_.withLock([&](ServerState& s) {
        if (!deviceID || s.wirelessSpeakerDeviceID == deviceID) s.wirelessSpeakerDeviceID.reset();
    });
}

std::vector<std::string> NetworkServer::hexByteStrings(std::span<const uint8_t> digest) {
    std::vector<std::string> out;
    out.reserve(digest.size());
    for (uint8_t byte : digest) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        out.emplace_back(text, 2);
    }
    return out;
}

CVTransportKind NetworkServer::classifyTransport(const NetworkConnection& connection) const {
    return tavlin::classifyTransport(connection.transportPeer(), services_.network);
}

// ---- queues ----

void NetworkServer::dispatchOnNetworkQueue(std::function<void()> task) {
    asio::post(queues_->control, std::move(task));
}

void NetworkServer::dispatchOnUDPQueue(std::function<void()> task) {
    asio::post(queues_->udp, std::move(task));
}

void NetworkServer::dispatchOnUDPQueueAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    auto timer = std::make_shared<asio::steady_timer>(queues_->udp, delay);
    timer->async_wait([timer, task = std::move(task)](const asio::error_code& error) {
        if (!error) task();
    });
}

bool NetworkServer::isOnNetworkQueue() const {
    return queues_->control.get_executor().running_in_this_thread();
}

bool NetworkServer::isOnUDPQueue() const {
    return queues_->udp.get_executor().running_in_this_thread();
}

void NetworkServer::runOnMainActor(std::function<void()> task) {
    if (services_.mainActor) {
        services_.mainActor(std::move(task));
    } else {
        task();
    }
}

uint64_t NetworkServer::monotonicNanos() const {
    double seconds = clock_->monotonic();
    return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * 1e9);
}

void NetworkServer::drainQueues() {
    queues_->drain();
    mixerHandOff_->drain();
}

}  // namespace tavlin
