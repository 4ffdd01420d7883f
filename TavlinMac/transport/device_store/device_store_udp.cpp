// UDP session state: keys, replay windows, last seen and server sequence numbers.
#include "TavlinMac/transport/device_store/device_store.h"
#include "base/logger.h"

namespace tavlin {

std::optional<DeviceStore::SessionKey> DeviceStore::keyForSecret(const std::string& secretBase64) {
    try {
        return CVCrypto::deriveSessionKey(std::string_view(secretBase64));
    } catch (const CVCryptoError&) {
        return std::nullopt;
    }
}

std::optional<DeviceStore::SessionKey> DeviceStore::sessionKey(const std::string& deviceID) const {
    return state_.withLock([&](const InternalState& s) -> std::optional<SessionKey> {
        if (auto it = s.sessionKeys.find(deviceID); it != s.sessionKeys.end()) return it->second;
        return std::nullopt;
    });
}

std::vector<DeviceStore::UDPCandidate> DeviceStore::udpCandidates(uint64_t hash, uint64_t seq) const {
    return state_.withLock([&](const InternalState& s) {
        std::vector<UDPCandidate> out;
        const auto ids = s.hashIndex.find(hash);
        if (ids == s.hashIndex.end()) return out;
        for (const auto& id : ids->second) {
            const auto key = s.sessionKeys.find(id);
            if (key == s.sessionKeys.end()) continue;
            const auto window = s.replayWindows.find(id);
            const bool passed = window == s.replayWindows.end() || window->second.wouldAccept(seq);
            out.push_back(UDPCandidate{id, key->second, passed});
        }
        return out;
    });
}

bool DeviceStore::commitReplay(const std::string& deviceID, uint64_t seq) {
    return state_.withLock([&](InternalState& s) {
        if (s.devices.find(deviceID) == s.devices.end()) return false;
        ReplayWindow window = s.replayWindows[deviceID];
        if (!window.accept(seq)) return false;
        s.replayWindows[deviceID] = window;
        return true;
    });
}

void DeviceStore::markSeen(const std::string& deviceID, std::optional<CVTransportKind> transport,
                           double now) {
    bool persistDue = false;
    bool noticeDue = false;
    state_.withLock([&](InternalState& s) {
        const auto it = s.devices.find(deviceID);
        if (it == s.devices.end()) return;
        const double elapsed = now - it->second.lastSeen;
        std::optional<CVTransportKind> previous;
        if (auto t = s.lastTransport.find(deviceID); t != s.lastTransport.end()) previous = t->second;
        it->second.lastSeen = now;
        if (transport) s.lastTransport[deviceID] = *transport;
        if (!isReadOnly_) {
            const auto persisted = s.lastSeenPersisted.find(deviceID);
            if (persisted == s.lastSeenPersisted.end() ||
                now - persisted->second >= lastSeenPersistInterval) {
                s.lastSeenPersisted[deviceID] = now;
                s.persistVersion += 1;
                persistDue = true;
            }
        }
        noticeDue = elapsed >= onlineWindow || (transport && previous != transport);
    });
    if (persistDue) schedulePersist();
    if (noticeDue) fireChangeCallback();
}

std::optional<DeviceStore::ServerSequence> DeviceStore::nextServerSequence(const std::string& deviceID) {
    const uint64_t now = unixMicros();
    const bool agent = isReadOnly_;
    const bool canPersistFloors = !agent || preLoginSeqFloorsURL_.has_value();

    bool floorReserved = false;
    bool mustPersistFirst = false;
    auto result = state_.withLock([&](InternalState& s) -> std::optional<ServerSequence> {
        const auto key = s.sessionKeys.find(deviceID);
        if (key == s.sessionKeys.end()) return std::nullopt;
        uint64_t candidate;
        const auto seq = s.serverSeq.find(deviceID);
        if (seq != s.serverSeq.end() && seq->second != 0) {
            const uint64_t p = seq->second;
            candidate = p >= UINT64_MAX - 2 ? (agent ? 1 : 2) : p + 2;
        } else {
            const auto floor = s.serverSeqFloor.find(deviceID);
            candidate = (floor != s.serverSeqFloor.end() && floor->second >= now) ? floor->second : now;
        }
        const uint64_t n = applySequenceParity(candidate, agent);
        s.serverSeq[deviceID] = n;
        // The next floor is reserved once half of the current one is used, so that its write is
        // normally on disk long before a number reaches it and the sender does not wait.
        const auto floor = s.serverSeqFloor.find(deviceID);
        const uint64_t nextFloor = applySequenceParity(reserveAbove(n), agent);
        if (floor == s.serverSeqFloor.end() ||
            (nextFloor > floor->second &&
             (n >= floor->second || floor->second - n <= floorReserveStep / 2))) {
            s.serverSeqFloor[deviceID] = nextFloor;
            if (canPersistFloors) {
                s.persistVersion += 1;
                floorReserved = true;
            }
        }
        // A number is handed out only below a floor that is already on disk, so that a crash
        // and a quick restart can never reuse a nonce under this key.
        if (canPersistFloors) {
            const auto durable = s.durableFloor.find(deviceID);
            mustPersistFirst = durable == s.durableFloor.end() || n >= durable->second;
        }
        return ServerSequence{CVCrypto::deviceIDHash(deviceID), key->second, n};
    });
    if (!result) return std::nullopt;

    if (mustPersistFirst) {
        persistFloorsNow();
        const bool durable = state_.withLock([&](const InternalState& s) {
            const auto it = s.durableFloor.find(deviceID);
            return it != s.durableFloor.end() && result->seq < it->second;
        });
        if (!durable) {
            static const Logger& logger = logFor("devicestore");
            logger.error("sequence floor could not be saved; not sending to the device");
            return std::nullopt;
        }
    } else if (floorReserved) {
        if (agent) {
            schedulePreLoginFloorPersist();
        } else {
            schedulePersist();
        }
    }
    return result;
}

}  // namespace tavlin
