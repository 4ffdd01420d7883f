// State broadcasts to the phones and the one path every outgoing packet takes.
#include <utility>

#include "TavlinMac/transport/server/bonjour_txt.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/server_send.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/frame.h"

namespace tavlin {

namespace {

using std::chrono::milliseconds;

}  // namespace

// ---- the send path ----

void NetworkServer::sendPacket(const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow,
                               const CVPacket& packet) {
    if (!flow || flow->isCancelled()) return;
    if (auto frame = sealServerPacket(*services_.deviceStore, deviceID, packet)) flow->send(std::move(*frame));
}

uint64_t& NetworkServer::broadcastGeneration(ServerState& s, BroadcastKind kind) {
    switch (kind) {
        case BroadcastKind::siri:
            return s.siriBroadcastGen;
        case BroadcastKind::micDemand:
            return s.micDemandBroadcastGen;
        case BroadcastKind::micState:
            return s.micStateBroadcastGen;
        case BroadcastKind::camDemand:
            return s.camDemandBroadcastGen;
        case BroadcastKind::camState:
            return s.camStateBroadcastGen;
        case BroadcastKind::session:
            return s.sessionBroadcastGen;
        case BroadcastKind::media:
            break;
    }
    return s.mediaBroadcastGen;
}

NetworkServer::PhoneFlows NetworkServer::phoneFlows(const ServerState& state) {
    return PhoneFlows(state.latestUDPByDevice.begin(), state.latestUDPByDevice.end());
}

void NetworkServer::setDelayedDispatch(DelayedDispatch dispatch) {
    delayedDispatch_.withLock([&](DelayedDispatch& d) { d = std::move(dispatch); });
}

void NetworkServer::dispatchAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    auto custom = delayedDispatch_.snapshot();
    if (custom) {
        custom(delay, std::move(task));
    } else {
        dispatchOnUDPQueueAfter(delay, std::move(task));
    }
}

CVPacket::ack NetworkServer::frontAppAck(uint32_t seq, uint64_t echoClientTimeMs,
                                         const FrontAppSnapshot& front, bool trusted,
                                         CVTransportKind transport) {
    return CVPacket::ack{seq,     echoClientTimeMs, front.name,       front.bundleID,
                         trusted, transport,        front.windowTitle};
}

// ---- generation-guarded broadcasts ----

void NetworkServer::broadcastGuarded(BroadcastKind kind, CVPacket packet, std::vector<milliseconds> repeats,
                                     const std::function<void(ServerState&, const PhoneFlows&)>& record) {
    uint64_t generation = 0;
    PhoneFlows flows;
    const bool running = state_.withLock([&](ServerState& s) {
        if (!s.isRunning) return false;
        // Moving the generation on also cancels the pending sends of an older broadcast of this
        // kind, even when nobody is there to receive the new one.
        generation = ++broadcastGeneration(s, kind);
        flows = phoneFlows(s);
        if (record) record(s, flows);
        return true;
    });
    if (!running || flows.empty()) return;

    auto job = [self = weak_from_this(), kind, generation,
                flows = std::make_shared<const PhoneFlows>(std::move(flows)),
                packet = std::make_shared<const CVPacket>(std::move(packet))] {
        const auto server = self.lock();
        if (!server) return;
        const bool current = server->state_.withLock(
            [&](ServerState& s) { return s.isRunning && broadcastGeneration(s, kind) == generation; });
        if (!current) return;
        for (const auto& [deviceID, flow] : *flows) server->sendPacket(deviceID, flow, *packet);
    };
    dispatchOnUDPQueue(job);
    for (const auto delay : repeats) dispatchAfter(delay, job);
}

void NetworkServer::broadcastMicState(const WirelessMicService::StatusSnapshot& status) {
    broadcastGuarded(
        BroadcastKind::micState,
        CVPacket::micState{status.driverLoaded && !status.driverNeedsUpdate, status.driverNeedsUpdate,
                           status.isStandbyEnabled, status.isDemandingAudio},
        {milliseconds(40)});
}

void NetworkServer::broadcastMicDemand(bool active) {
    broadcastGuarded(BroadcastKind::micDemand, CVPacket::micDemand{active}, {milliseconds(35)});
}

void NetworkServer::broadcastCameraState(const WirelessCameraService::StatusSnapshot& status) {
    broadcastGuarded(
        BroadcastKind::camState,
        CVPacket::camState{status.extensionLoaded, status.needsUserApproval, status.isStandbyEnabled,
                           status.isDemandingVideo, status.isStreamingVideo},
        {milliseconds(40)});
}

void NetworkServer::broadcastCameraDemand(bool active) {
    broadcastGuarded(BroadcastKind::camDemand, CVPacket::camDemand{active},
                     {milliseconds(60), milliseconds(220)});
}

void NetworkServer::broadcastSiriState(bool active) {
    broadcastGuarded(BroadcastKind::siri, CVPacket::siriState{active}, {milliseconds(35)},
                     [active](ServerState& s, const PhoneFlows& flows) {
                         if (!active) return;
                         for (const auto& entry : flows) s.lastSiriStateSentByDevice[entry.first] = true;
                     });
}

void NetworkServer::updateSessionMode(const SessionSecurityState& security) {
    const CVSessionMode mode = sessionMode(security);
    republishBonjourSessionMode(mode);
    const bool secure = security.isSecureInputActive || isRestricted(mode);
    broadcastGuarded(BroadcastKind::session, CVPacket::sessionState{mode, secure}, {milliseconds(35)},
                     [&](ServerState& s, const PhoneFlows& flows) {
                         for (const auto& entry : flows) {
                             s.lastSessionStateByDevice[entry.first] = {mode, security.isSecureInputActive};
                         }
                     });
}

void NetworkServer::broadcastMediaState(bool videoActive, bool hasDirectBar, float progress) {
    broadcastGuarded(BroadcastKind::media, CVPacket::mediaState{videoActive, hasDirectBar, progress}, {},
                     [videoActive](ServerState& s, const PhoneFlows& flows) {
                         for (const auto& entry : flows) s.lastMediaActiveByDevice[entry.first] = videoActive;
                     });
}

// ---- unguarded sends ----

void NetworkServer::frontAppChanged(const FrontAppSnapshot& app) {
    struct Target {
        std::string deviceID;
        std::shared_ptr<UdpFlow> flow;
        CVTransportKind transport;
    };
    std::vector<Target> targets;
    const bool running = state_.withLock([&](const ServerState& s) {
        if (!s.isRunning) return false;
        for (const auto& [deviceID, flow] : s.latestUDPByDevice) {
            const auto cached = s.udpTransportCache.find(flow->id());
            targets.push_back({deviceID, flow,
                               cached != s.udpTransportCache.end() ? cached->second : CVTransportKind::lan});
        }
        return true;
    });
    if (!running || targets.empty()) return;

    const bool trusted = isAccessibilityTrusted();
    // The application in front of a locked screen or the login window is nobody's business.
    const bool restricted = isRestricted(sessionMode(services_.injectionEngine->sessionSecurityState()));
    const CVPacket::ack ack =
        frontAppAck(0, 0, restricted ? FrontAppSnapshot{} : app, trusted, CVTransportKind::lan);
    dispatchOnUDPQueue([self = weak_from_this(), targets = std::move(targets), ack] {
        const auto server = self.lock();
        if (!server) return;
        for (const auto& target : targets) {
            CVPacket::ack packet = ack;
            packet.transport = target.transport;
            server->sendPacket(target.deviceID, target.flow, packet);
        }
    });
    dispatchOnNetworkQueue([self = weak_from_this(), app] {
        const auto server = self.lock();
        if (!server) return;
        const auto scene = server->services_.injectionEngine->mediaSceneStatus(app, true);
        server->broadcastMediaState(scene.videoActive, scene.hasDirectBar, scene.progress);
        server->services_.stagePresenterService->frontApplicationChanged(app);
    });
}

void NetworkServer::broadcastPacket(const CVPacket& packet) {
    PhoneFlows flows;
    state_.withLock([&](const ServerState& s) {
        if (s.isRunning) flows = phoneFlows(s);
    });
    if (flows.empty()) return;
    dispatchOnUDPQueue([self = weak_from_this(), flows = std::move(flows), packet] {
        const auto server = self.lock();
        if (!server) return;
        for (const auto& [deviceID, flow] : flows) server->sendPacket(deviceID, flow, packet);
    });
}

void NetworkServer::sendSpeakerAudioFrame(uint32_t seq, uint32_t sampleRate, uint8_t channels, uint8_t flags,
                                          std::span<const uint8_t> payload) {
    std::string deviceID;
    std::shared_ptr<UdpFlow> flow;
    state_.withLock([&](const ServerState& s) {
        // Only the phone that turned the speaker on hears this computer's sound; no other phone
        // stands in for it.
        if (!s.isRunning || !s.wirelessSpeakerDeviceID) return;
        const auto it = s.latestUDPByDevice.find(*s.wirelessSpeakerDeviceID);
        if (it == s.latestUDPByDevice.end()) return;
        deviceID = it->first;
        flow = it->second;
    });
    if (!flow) return;
    CVPacket packet = CVPacket::speakerAudio{seq,
                                             sampleRate,
                                             channels,
                                             0,
                                             CVSpeakerAudioFlags{flags},
                                             std::vector<uint8_t>(payload.begin(), payload.end())};
    dispatchOnUDPQueue([self = weak_from_this(), deviceID = std::move(deviceID), flow = std::move(flow),
                        packet = std::move(packet)] {
        if (const auto server = self.lock()) server->sendPacket(deviceID, flow, packet);
    });
}

void NetworkServer::sendMediaState(const std::string& deviceID, const std::shared_ptr<UdpFlow>& connection,
                                   bool videoActive, bool hasDirectBar, float progress) {
    dispatchOnUDPQueue([self = weak_from_this(), deviceID, connection,
                        packet = CVPacket(CVPacket::mediaState{videoActive, hasDirectBar, progress})] {
        const auto server = self.lock();
        if (!server || !server->isRunning()) return;
        server->sendPacket(deviceID, connection, packet);
    });
}

// ---- the service hooks registered at start ----

void NetworkServer::cursorTerrainChanged(uint8_t kind, uint8_t edgeMask) {
    const auto terrain = fromIndex<CVCursorTerrainKind>(kind);
    if (!terrain) return;
    broadcastPacket(CVPacket::cursorTerrain{*terrain, edgeMask});
}

void NetworkServer::eyedropperColorChanged(bool active, uint8_t red, uint8_t green, uint8_t blue) {
    broadcastPacket(CVPacket::eyedropperColor{active, red, green, blue});
}

void NetworkServer::audioAuraChanged(bool active, uint8_t bass, uint8_t mid) {
    broadcastPacket(CVPacket::audioAura{active, bass, mid});
}

void NetworkServer::presenterStateChanged(bool active, uint16_t slideIndex, uint16_t slideTotal) {
    broadcastPacket(CVPacket::presenterState{active, slideIndex, slideTotal});
}

void NetworkServer::speakerAudioFrame(uint32_t seq, uint32_t sampleRate, uint8_t channels, uint8_t flags,
                                      std::span<const uint8_t> payload) {
    sendSpeakerAudioFrame(seq, sampleRate, channels, flags, payload);
}

// ---- Bonjour ----

void NetworkServer::republishBonjourSessionMode(CVSessionMode mode) {
    std::shared_ptr<NetworkListener> tcp, udp;
    uint16_t tcpPort = 0, udpPort = 0;
    std::string macName;
    const bool changed = state_.withLock([&](ServerState& s) {
        if (!s.isRunning || !s.enableBonjour || s.lastBonjourSessionMode == mode) return false;
        s.lastBonjourSessionMode = mode;
        tcp = s.tcpListener;
        udp = s.udpListener;
        tcpPort = s.tcpPort;
        udpPort = s.udpPort;
        macName = s.macName;
        return true;
    });
    if (!changed) return;
    if (tcp) tcp->advertise(tcpTXTRecord(mode, udpPort, tcpPort, macName));
    if (udp) udp->advertise(bonjourUDPTXTRecord(mode, macName));
}

}  // namespace tavlin
