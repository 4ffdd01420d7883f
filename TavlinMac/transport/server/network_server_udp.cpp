// The receive path of the packet channel: from a datagram on a flow to its effect, and the answers
// to a phone's heartbeat.
#include <algorithm>
#include <cmath>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/connection_registry.h"
#include "TavlinMac/transport/server/input_bounds.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/frame.h"

namespace tavlin {

namespace {

constexpr uint64_t kSecurityCacheLifetimeNs = 900'000'000;
constexpr uint64_t kHeartbeatReportIntervalNs = 1'500'000'000;
constexpr int kMaxReportedLatencyMs = 499;
// Heartbeats numbered below this get the full state, so a new phone learns everything at once.
constexpr uint32_t kFullStateHeartbeats = 3;

bool isInputKind(const CVPacket& packet) {
    switch (packet.type()) {
        case CVPacketType::move:
        case CVPacketType::scroll:
        case CVPacketType::magnify:
        case CVPacketType::button:
        case CVPacketType::winDrag:
        case CVPacketType::typeDelta:
        case CVPacketType::keyCombo:
        // Kinds this computer sends; the engine ignores them but they count as input.
        case CVPacketType::micDemand:
        case CVPacketType::micState:
        case CVPacketType::mediaState:
            return true;
        default:
            return false;
    }
}

}  // namespace

NetworkServer::DatagramDrops NetworkServer::datagramDrops() const {
    return datagramDrops_.snapshot();
}

void NetworkServer::countDrop(uint64_t DatagramDrops::*reason) {
    datagramDrops_.withLock([&](DatagramDrops& d) { d.*reason += 1; });
}

bool NetworkServer::isAccessibilityTrusted() const {
    return services_.accessibilityTrusted ? services_.accessibilityTrusted() : false;
}

// ---- receive loop ----

void NetworkServer::udpReceiveCompleted(std::span<const uint8_t> content,
                                        const std::shared_ptr<UdpFlow>& flow) {
    auto opened = openDatagram(content);
    finishReceive(opened && takeDatagram(std::move(*opened), flow), flow);
}

void NetworkServer::udpReceivedFromNewSource(std::span<const uint8_t> content,
                                             const std::function<std::shared_ptr<UdpFlow>()>& makeFlow) {
    // A source gets a flow only once a datagram of it authenticates, so forged datagrams from any
    // number of addresses leave nothing behind.
    auto opened = openDatagram(content);
    if (!opened) return;
    const auto flow = makeFlow();
    if (!flow || !acceptUDPConnection(flow)) return;
    finishReceive(takeDatagram(std::move(*opened), flow), flow);
}

void NetworkServer::finishReceive(bool authenticated, const std::shared_ptr<UdpFlow>& flow) {
    bool ok = authenticated;
    // A flow has to prove itself with its first datagram; after that, bad datagrams are only dropped.
    if (!ok) {
        ok = state_.withLock(
            [&](const ServerState& s) { return s.authenticatedUDPConnections.count(flow->id()) != 0; });
    }
    if (ok) ok = isRunning();
    if (!ok) {
        removeConnection(flow->id());
        flow->cancel();
    }
}

// ---- authentication ----

// Forged traffic from any number of sources lands here. It must cost no more than the header check or
// one failed open per candidate: no flow, no registry entry, no exception, no allocation for its source.
std::optional<NetworkServer::OpenedDatagram> NetworkServer::openDatagram(std::span<const uint8_t> frame) {
    const auto header = CVFrameHeader::tryParse(frame);
    if (!header) {
        countDrop(&DatagramDrops::malformed);
        return std::nullopt;
    }
    const auto candidates = services_.deviceStore->udpCandidates(header->deviceIDHash, header->seq);
    if (candidates.empty()) {
        countDrop(&DatagramDrops::unknownDevice);
        return std::nullopt;
    }
    bool tried = false;
    bool openedButUndecodable = false;
    for (const auto& candidate : candidates) {
        if (!candidate.replayPrecheckPassed) continue;
        tried = true;
        try {
            auto packet = openFramePayload(*header, frame, candidate.key,
                                           noncePrefix(CVPacketDirection::clientToServer));
            if (packet) return OpenedDatagram{candidate.deviceID, header->seq, std::move(*packet)};
        } catch (const std::exception&) {
            // It opened under this key but is no packet: only a frame that also decodes may move a
            // replay window or mark a phone seen.
            openedButUndecodable = true;
        }
    }
    if (!tried) {
        countDrop(&DatagramDrops::replayed);
    } else if (openedButUndecodable) {
        countDrop(&DatagramDrops::undecodable);
    } else {
        countDrop(&DatagramDrops::unopened);
    }
    return std::nullopt;
}

bool NetworkServer::takeDatagram(OpenedDatagram datagram, const std::shared_ptr<UdpFlow>& flow) {
    DeviceStore& store = *services_.deviceStore;
    if (!store.commitReplay(datagram.deviceID, datagram.seq)) {
        // The same frame got in first; it is not tried under other devices' keys.
        countDrop(&DatagramDrops::replayed);
        return false;
    }
    std::optional<CVTransportKind> cached =
        state_.withLock([&](const ServerState& s) -> std::optional<CVTransportKind> {
            const auto it = s.udpTransportCache.find(flow->id());
            if (it == s.udpTransportCache.end()) return std::nullopt;
            return it->second;
        });
    const CVTransportKind transport = cached ? *cached : classifyTransport(*flow);
    store.markSeen(datagram.deviceID, transport, clock_->now());

    std::shared_ptr<UdpFlow> superseded;
    const bool registered = state_.withLock([&](ServerState& s) {
        return s.isRunning && connection_registry::takeAuthenticatedFlow(s, datagram.deviceID, flow, superseded);
    });
    if (!registered) return false;
    // No longer registered, so its removal has none of the effects of a phone going away.
    if (superseded) superseded->cancel();
    services_.ambientAudioAuraService->setHasConnectedClients(true);
    dispatchPacket(datagram.deviceID, std::move(datagram.packet), transport, flow, monotonicNanos());
    return true;
}

// ---- dispatch ----

NetworkServer::ActivityCallback NetworkServer::activityStep(bool heartbeat, CVTransportKind transport,
                                                            uint64_t nowNs, uint64_t& count) {
    return state_.withLock([&](ServerState& s) -> ActivityCallback {
        count = ++s.packetsReceived;
        bool due = !s.lastReportedTransport || *s.lastReportedTransport != transport;
        if (heartbeat && !due) {
            due = nowNs < s.lastActivityEmitNs || s.lastActivityEmitNs == 0 ||
                  nowNs - s.lastActivityEmitNs >= kHeartbeatReportIntervalNs;
        }
        if (!due) return {};
        s.lastActivityEmitNs = nowNs;
        s.lastReportedTransport = transport;
        return s.onActivity;
    });
}

void NetworkServer::dispatchPacket(const std::string& deviceID, CVPacket packet, CVTransportKind transport,
                                   const std::shared_ptr<UdpFlow>& flow, uint64_t nowNs) {
    // Every number the phone sent is held to its range here, once, before any service sees it.
    switch (boundPacket(packet)) {
        case PacketVerdict::bounded:
            break;
        case PacketVerdict::nonFinite:
            countDrop(&DatagramDrops::nonFinite);
            return;
        case PacketVerdict::outOfRange:
            countDrop(&DatagramDrops::outOfRange);
            return;
    }

    if (isInputKind(packet)) {
        services_.injectionEngine->handlePacket(packet, deviceID);
        if (const auto* combo = packet.get<CVPacket::keyCombo>(); combo && isEscapeKey(combo->spec)) {
            confirmSiriDismissal();
        }
        uint64_t count = 0;
        if (auto report = activityStep(false, transport, nowNs, count)) {
            report(ServerActivityEvent{deviceID, transport, std::nullopt, count});
        }
        return;
    }

    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CVPacket::heartbeat>) {
                answerHeartbeat(deviceID, flow, transport, p, nowNs);
            } else if constexpr (std::is_same_v<P, CVPacket::shotFrame>) {
                if (p.show && !allowRemoteScreenshots()) return;
                services_.selectionFrameOverlay->update(
                    p.show, p.displayID == 0 ? std::nullopt : std::optional<uint32_t>(p.displayID), p.x, p.y,
                    p.width, p.height);
            } else if constexpr (std::is_same_v<P, CVPacket::audioPCM>) {
                services_.wirelessMicService->ingestPCM(p.streamID, p.seq, p.sampleRate, p.pcm16);
            } else if constexpr (std::is_same_v<P, CVPacket::mediaScrub>) {
                services_.injectionEngine->mediaScrub(
                    p.phase,
                    [self = weak_from_this(), deviceID, flow](bool videoActive, bool hasDirectBar,
                                                              float progress) {
                        if (const auto server = self.lock()) {
                            server->mediaScrubCompleted(deviceID, flow, videoActive, hasDirectBar, progress);
                        }
                    },
                    p.deltaX, p.precision);
            } else if constexpr (std::is_same_v<P, CVPacket::presenterPointer>) {
                services_.presenterSpotlightOverlay->update(p.mode, p.x, p.y);
            } else if constexpr (std::is_same_v<P, CVPacket::mixerControl>) {
                // Applied off the network queues, which never wait for the sound system; packets that
                // come meanwhile add up per rail.
                mixerHandOff_->submit(p.rail, p.deltaSteps, p.scalar);
            } else if constexpr (std::is_same_v<P, CVPacket::shieldState>) {
                // The overlay hands the newest state to the main thread itself: a phone that flips
                // it faster than the screen redraws never queues more than one task there.
                applyShieldState(p.active, p.muteAudio);
            } else if constexpr (std::is_same_v<P, CVPacket::speakerControl>) {
                state_.withLock([&](ServerState& s) {
                    if (p.active) {
                        s.wirelessSpeakerDeviceID = deviceID;
                    } else if (s.wirelessSpeakerDeviceID == deviceID) {
                        // Another phone turning its speaker off leaves this one's alone.
                        s.wirelessSpeakerDeviceID.reset();
                    }
                });
                services_.wirelessSpeakerService->applyControl(deviceID, p.active, p.muteHost, p.flags);
            }
            // Everything else is a kind this computer sends: accepted, and nothing more.
        },
        packet.value);
}

// ---- heartbeat answer ----

std::optional<int> NetworkServer::heartbeatLatencyMs(uint64_t clientTimeMs) const {
    const double nowSeconds = clock_->now();
    if (!(nowSeconds > 0)) return std::nullopt;
    const auto nowMs = static_cast<uint64_t>(nowSeconds * 1000);
    if (clientTimeMs == 0 || clientTimeMs > nowMs || nowMs - clientTimeMs > kMaxReportedLatencyMs)
        return std::nullopt;
    return std::max<int>(1, static_cast<int>(nowMs - clientTimeMs));
}

void NetworkServer::answerHeartbeat(const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow,
                                    CVTransportKind transport, const CVPacket::heartbeat& heartbeat,
                                    uint64_t nowNs) {
    const bool firstBeats = heartbeat.seq < kFullStateHeartbeats;

    // The security state and trust from the cache, refreshed off this queue when stale.
    std::optional<SessionSecurityState> cachedSecurity;
    std::optional<bool> cachedTrust;
    const bool refreshDue = state_.withLock([&](ServerState& s) {
        cachedSecurity = s.cachedSecuritySnapshot;
        cachedTrust = s.cachedAXTrusted;
        const bool fresh =
            s.lastSysCacheRefreshNs != 0 &&
            (nowNs < s.lastSysCacheRefreshNs || nowNs - s.lastSysCacheRefreshNs < kSecurityCacheLifetimeNs);
        if (fresh || s.sysCacheRefreshInFlight) return false;
        s.sysCacheRefreshInFlight = true;
        return true;
    });
    if (refreshDue) {
        dispatchOnNetworkQueue([self = weak_from_this()] {
            if (const auto server = self.lock()) server->refreshSecuritySnapshot();
        });
    }
    const SessionSecurityState security =
        cachedSecurity ? *cachedSecurity : services_.injectionEngine->sessionSecurityState();
    const bool trusted = cachedTrust ? *cachedTrust : isAccessibilityTrusted();

    // The ack, with no application named while the session is restricted.
    const CVSessionMode mode = sessionMode(security);
    const bool restricted = isRestricted(mode);
    const FrontAppSnapshot front =
        restricted ? FrontAppSnapshot{} : services_.frontAppMonitor->currentSnapshot();
    sendPacket(deviceID, flow, frontAppAck(heartbeat.seq, heartbeat.clientTimeMs, front, trusted, transport));

    // Session state when it changed, on the first beats, and always while not at the desktop.
    const bool secure = security.isSecureInputActive || restricted;
    const auto previous = state_.withLock([&](ServerState& s) {
        std::pair<CVSessionMode, bool> before{CVSessionMode::desktop, false};
        if (auto it = s.lastSessionStateByDevice.find(deviceID); it != s.lastSessionStateByDevice.end()) {
            before = it->second;
        }
        s.lastSessionStateByDevice[deviceID] = {mode, secure};
        return before;
    });
    if (firstBeats || mode != previous.first || secure != previous.second || security.isPreLogin ||
        security.isScreenLocked || security.isSecureInputActive) {
        sendPacket(deviceID, flow, CVPacket::sessionState{mode, secure});
    }

    // Microphone.
    auto& mic = *services_.wirelessMicService;
    if (firstBeats || mic.isDemandingAudio()) {
        const auto status = mic.statusSnapshot();
        sendPacket(
            deviceID, flow,
            CVPacket::micState{status.driverLoaded && !status.driverNeedsUpdate, status.driverNeedsUpdate,
                               status.isStandbyEnabled, status.isDemandingAudio});
    }

    // Camera.
    auto& camera = *services_.wirelessCameraService;
    if (camera.isDemandingVideo() || firstBeats || camera.isStreamingVideo()) {
        const auto status = camera.refreshStatusSnapshot();
        sendPacket(
            deviceID, flow,
            CVPacket::camState{status.extensionLoaded, status.needsUserApproval, status.isStandbyEnabled,
                               status.isDemandingVideo, status.isStreamingVideo});
    }

    // The front application's media state, probed off this queue, one probe per phone at a time.
    if (!restricted) {
        const bool probe = state_.withLock([&](ServerState& s) {
            return s.isRunning && s.heartbeatProbeInFlightByDevice.insert(deviceID).second;
        });
        if (probe) {
            dispatchOnNetworkQueue([self = weak_from_this(), deviceID, seq = heartbeat.seq, flow] {
                if (const auto server = self.lock()) server->reportMediaState(deviceID, seq, flow);
            });
        }
    }

    // Siri, while active and once more after it ended.
    bool siriActive = false;
    const bool siriWasSent = state_.withLock([&](ServerState& s) {
        siriActive = s.siriActive;
        auto& sent = s.lastSiriStateSentByDevice[deviceID];
        return std::exchange(sent, siriActive);
    });
    if (siriActive || firstBeats || siriWasSent) sendPacket(deviceID, flow, CVPacket::siriState{siriActive});

    // Activity report.
    uint64_t count = 0;
    if (auto report = activityStep(true, transport, nowNs, count)) {
        report(ServerActivityEvent{deviceID, transport, heartbeatLatencyMs(heartbeat.clientTimeMs), count});
    }

    // A phone's heartbeats keep the speaker stream's lease alive.
    auto& speaker = *services_.wirelessSpeakerService;
    if (speaker.isActive()) speaker.noteClientActivity();
}

void NetworkServer::refreshSecuritySnapshot() {
    const SessionSecurityState security = services_.injectionEngine->sessionSecurityState();
    const bool trusted = isAccessibilityTrusted();
    const uint64_t nowNs = monotonicNanos();
    state_.withLock([&](ServerState& s) {
        s.cachedSecuritySnapshot = security;
        s.cachedAXTrusted = trusted;
        s.lastSysCacheRefreshNs = nowNs;
        s.sysCacheRefreshInFlight = false;
    });
    republishBonjourSessionMode(sessionMode(security));
}

void NetworkServer::reportMediaState(const std::string& deviceID, uint32_t seq,
                                     const std::shared_ptr<UdpFlow>& flow) {
    if (isRunning()) {
        const FrontAppSnapshot app = services_.frontAppMonitor->snapshotRefreshingTitle();
        const MediaSceneStatus scene = services_.injectionEngine->mediaSceneStatus(app, false);
        bool send = false;
        state_.withLock([&](ServerState& s) {
            if (!s.isRunning) return;
            auto& last = s.lastMediaActiveByDevice[deviceID];
            const bool previous = std::exchange(last, scene.videoActive);
            send = previous || scene.videoActive || seq <= 2;
        });
        if (send) sendMediaState(deviceID, flow, scene.videoActive, scene.hasDirectBar, scene.progress);
    }
    state_.withLock([&](ServerState& s) { s.heartbeatProbeInFlightByDevice.erase(deviceID); });
}

void NetworkServer::mediaScrubCompleted(const std::string& deviceID, const std::shared_ptr<UdpFlow>& flow,
                                        bool videoActive, bool hasDirectBar, float progress) {
    sendMediaState(deviceID, flow, videoActive, hasDirectBar, progress);
}

// ---- mixer and shield ----

void NetworkServer::applyMixerControl(CVMixerRail rail, int deltaSteps, float scalar) {
    const bool given = MixerControlHandOff::levelGiven(scalar);
    if (rail == CVMixerRail::brightness) {
        services_.displayBrightnessService->adjust(deltaSteps,
                                                   given ? std::optional<double>(scalar) : std::nullopt);
        return;
    }
    auto& audio = *services_.systemAudioPowerService;
    if (!given) {
        if (deltaSteps != 0) audio.adjustVolume(deltaSteps * 0.0625);
        return;
    }
    audio.setVolume(static_cast<double>(scalar), std::nullopt, false);
    // The mute follows the level: all the way down mutes, anything above unmutes.
    const bool want = scalar <= 0.005f;
    const auto device = audio.defaultOutputDevice();
    const bool muted = audio.volumeState().isMuted;
    if ((!device || !audio.setMute(*device, want)) && want != muted) {
        audio.postMediaKey(SystemAudioPowerService::mediaKeyMute, 1);
    }
}

void NetworkServer::applyShieldState(bool active, bool muteAudio) {
    services_.privacyShieldOverlay->requestState(active, muteAudio);
}

}  // namespace tavlin
