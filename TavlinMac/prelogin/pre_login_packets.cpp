// The agent's packet channel: sealed frames on the admitted flows, opened through the read-only store;
// the newest flow of each phone answers; a few input kinds reach the engine, heartbeats are answered
// with the login window's state, every other kind is taken and ignored.
#include <algorithm>

#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/connection_registry.h"
#include "TavlinMac/transport/server/input_bounds.h"
#include "TavlinMac/transport/server/server_send.h"
#include "kit/frame.h"

namespace tavlin {

namespace {

constexpr int kMaxKeyRepeat = 32;

}  // namespace

// ---- key combinations ----

int PreLoginServer::boundedRepeatCount(uint8_t repeatCount) {
    return std::clamp<int>(repeatCount, 1, kMaxKeyRepeat);
}

// ---- receive ----

std::optional<PreLoginServer::Opened> PreLoginServer::openDatagram(std::span<const uint8_t> datagram) const {
    if (datagram.empty()) return std::nullopt;
    const auto header = CVFrameHeader::tryParse(datagram);
    if (!header) return std::nullopt;
    for (const auto& candidate :
         dependencies_.deviceStore->udpCandidates(header->deviceIDHash, header->seq)) {
        if (!candidate.replayPrecheckPassed) continue;
        try {
            auto packet = openFramePayload(*header, datagram, candidate.key,
                                           noncePrefix(CVPacketDirection::clientToServer));
            if (packet) return Opened{candidate.deviceID, header->seq, std::move(*packet)};
        } catch (const std::exception&) {
            // Opened under this key but no packet: it moves no window and marks nobody seen.
        }
    }
    return std::nullopt;
}

bool PreLoginServer::handleDatagram(std::span<const uint8_t> datagram, const std::shared_ptr<UdpFlow>& flow) {
    auto opened = openDatagram(datagram);
    return opened && takeDatagram(std::move(*opened), flow);
}

void PreLoginServer::udpReceiveCompleted(std::span<const uint8_t> datagram,
                                         const std::shared_ptr<UdpFlow>& flow) {
    bool goOn = handleDatagram(datagram, flow);
    // An authenticated flow only loses the bad datagram; an unauthenticated one ends with it.
    if (!goOn) {
        goOn = state_.withLock(
            [&](const State& s) { return s.authenticatedUDPConnections.count(flow->id()) != 0; });
    }
    if (!goOn || !isRunning()) endFlow(flow);
}

void PreLoginServer::udpReceivedFromNewSource(std::span<const uint8_t> datagram,
                                              const std::function<std::shared_ptr<UdpFlow>()>& makeFlow) {
    // A source gets a flow only once a datagram of it opens, so forged datagrams from any number of
    // addresses leave nothing behind: to them this is a flow that ended at its first datagram.
    auto opened = openDatagram(datagram);
    if (!opened) return;
    const auto flow = makeFlow();
    if (!flow || !acceptUDPConnection(flow)) return;
    if (!takeDatagram(std::move(*opened), flow) || !isRunning()) endFlow(flow);
}

void PreLoginServer::endFlow(const std::shared_ptr<UdpFlow>& flow) {
    removeConnection(flow->id());
    flow->cancel();
}

bool PreLoginServer::takeDatagram(Opened opened, const std::shared_ptr<UdpFlow>& flow) {
    DeviceStore& store = *dependencies_.deviceStore;
    const std::optional<CVTransportKind> cached =
        state_.withLock([&](const State& s) -> std::optional<CVTransportKind> {
            const auto it = s.udpTransportCache.find(flow->id());
            if (it == s.udpTransportCache.end()) return std::nullopt;
            return it->second;
        });
    const CVTransportKind transport = cached ? *cached : classifyTransport(*flow);
    const double now = clock_->now();
    // The frame that got in first keeps its number; this one is not tried under other keys.
    if (!store.commitReplay(opened.deviceID, opened.seq)) return false;
    store.markSeen(opened.deviceID, transport, now);

    std::shared_ptr<UdpFlow> superseded;
    const bool registered = state_.withLock([&](State& s) {
        return s.isRunning &&
               connection_registry::takeAuthenticatedFlow(s, opened.deviceID, flow, superseded);
    });
    if (!registered) return false;
    if (superseded) superseded->cancel();
    dispatch(opened.deviceID, std::move(opened.packet), transport, flow);
    return true;
}

// ---- dispatch ----

void PreLoginServer::dispatch(const std::string& deviceID, CVPacket packet, CVTransportKind transport,
                              const std::shared_ptr<UdpFlow>& flow) {
    // Every number the phone sent is held to its range before the engine sees it.
    if (boundPacket(packet) != PacketVerdict::bounded) return;
    InjectionEngineCore& engine = *dependencies_.injectionEngine;
    switch (packet.type()) {
        case CVPacketType::move:
        case CVPacketType::button:
        case CVPacketType::typeDelta:
            engine.handlePacket(packet, deviceID);
            return;
        case CVPacketType::keyCombo: {
            const auto& combo = *packet.get<CVPacket::keyCombo>();
            // The engine gets the very text that was judged, so both read the same key.
            if (auto spec = allowedKeySpec(combo.spec))
                engine.keyCombo(std::move(*spec), boundedRepeatCount(combo.repeatCount));
            return;
        }
        case CVPacketType::heartbeat: {
            const auto& beat = *packet.get<CVPacket::heartbeat>();
            const bool trusted = dependencies_.accessibilityTrusted && dependencies_.accessibilityTrusted();
            CVPacket::ack ack;
            ack.seq = beat.seq;
            ack.echoClientTimeMs = beat.clientTimeMs;
            ack.frontAppName = std::string(loginWindowName);
            ack.frontBundleID = std::string(loginWindowBundleID);
            ack.trusted = trusted;
            ack.transport = transport;
            sendPacket(ack, deviceID, flow);
            sendPacket(CVPacket::sessionState{CVSessionMode::preLogin, true}, deviceID, flow);
            return;
        }
        default:
            // Scroll, magnify, window drags, screenshots, audio, media, presenter, mixer, shield,
            // speaker and every kind this computer sends: taken, and nothing more.
            return;
    }
}

void PreLoginServer::sendPacket(const CVPacket& packet, const std::string& deviceID,
                                const std::shared_ptr<UdpFlow>& flow) {
    if (!flow || flow->isCancelled()) return;
    if (auto frame = sealServerPacket(*dependencies_.deviceStore, deviceID, packet))
        flow->send(std::move(*frame));
}

}  // namespace tavlin
