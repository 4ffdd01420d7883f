// Pairing codes, pairing, removal and the device list.
#include <algorithm>
#include <cmath>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/strings.h"

namespace tavlin {

namespace {

constexpr const char* defaultDeviceName = "iPhone";

}  // namespace

int64_t PairingTokenRecord::remainingSeconds(double now) const {
    const double diff = std::floor(exp - now);
    if (!(diff > 0)) return 0;  // also catches NaN
    // Only a damaged pair.json holds an expiry this far away.
    if (diff >= 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(diff);
}

std::optional<PairingTokenRecord> DeviceStore::issuePairingToken(double ttl, double now) {
    if (isReadOnly_) return std::nullopt;
    const PairingTokenRecord record{CVCrypto::randomToken(24), now + ttl, false};
    state_.withLock([&](InternalState& s) { s.activePairing = record; });
    // A failed write leaves the code valid in memory only.
    persistQueue_->sync([&] { writePairFile(record); });
    return record;
}

std::optional<PairingTokenRecord> DeviceStore::activePairingToken() const {
    if (isReadOnly_) return std::nullopt;
    return state_.withLock([](const InternalState& s) { return s.activePairing; });
}

std::variant<StoredDeviceRecord, PairingConsumeError> DeviceStore::consumePairingToken(
    const std::string& code, const std::string& deviceID, const std::optional<std::string>& deviceName,
    double now) {
    if (isReadOnly_) return PairingConsumeError::invalidOrExpiredCode;
    const std::string id = std::string(trimmedView(deviceID));
    if (id.empty()) return PairingConsumeError::missingDeviceID;
    const std::string presented = std::string(trimmedView(code));
    if (presented.empty()) return PairingConsumeError::invalidOrExpiredCode;

    const bool haveCode = state_.withLock([](const InternalState& s) { return s.activePairing.has_value(); });
    std::optional<PairingTokenRecord> fromFile;
    if (!haveCode) fromFile = readPairFile();

    const std::string secret = CVCrypto::generateDeviceSecret();
    const auto key = DeviceStore::keyForSecret(secret);
    std::string name = deviceName ? std::string(trimmedView(*deviceName)) : std::string();
    if (name.empty()) name = defaultDeviceName;
    const uint64_t nowMicros = unixMicros();

    std::optional<PairingConsumeError> refusal;
    RollbackSnapshot snapshot;
    StoredDeviceRecord record{id, secret, name, now, now};
    std::string consumedToken;
    state_.withLock([&](InternalState& s) {
        if (!s.activePairing && fromFile) s.activePairing = fromFile;
        const auto& pairing = s.activePairing;
        if (!pairing || pairing->used || pairing->exp < now ||
            !CVCrypto::constantTimeEquals(std::string_view(presented), std::string_view(pairing->token))) {
            refusal = PairingConsumeError::invalidOrExpiredCode;
            return;
        }
        if (!key) {
            refusal = PairingConsumeError::persistenceFailed;
            return;
        }
        consumedToken = pairing->token;
        snapshot.previousPairing = *pairing;
        snapshot.previousPairing->used = false;
        if (auto it = s.devices.find(id); it != s.devices.end()) snapshot.previousDevice = it->second;
        if (auto it = s.sessionKeys.find(id); it != s.sessionKeys.end()) snapshot.previousKey = it->second;
        if (auto it = s.replayWindows.find(id); it != s.replayWindows.end())
            snapshot.previousReplay = it->second;
        if (auto it = s.serverSeq.find(id); it != s.serverSeq.end()) snapshot.previousSeq = it->second;
        if (auto it = s.serverSeqFloor.find(id); it != s.serverSeqFloor.end())
            snapshot.previousFloor = it->second;
        if (auto it = s.lastSeenPersisted.find(id); it != s.lastSeenPersisted.end()) {
            snapshot.previousLastSeen = it->second;
        }

        s.activePairing->used = true;
        s.devices[id] = record;
        s.sessionKeys.insert_or_assign(id, *key);
        s.replayWindows[id] = ReplayWindow{};
        s.serverSeq.erase(id);
        s.serverSeqFloor[id] = startingFloor(snapshot.previousFloor.value_or(0), nowMicros);
        s.lastSeenPersisted[id] = now;
        s.persistVersion += 1;
        rebuildHashIndex(s);
    });
    if (refusal) return *refusal;

    // The code is marked used on disk before the device is saved: a crash between the two writes
    // then loses an unanswered pairing instead of leaving a used code that pairs again after a restart.
    const bool saved = persistQueue_->syncResult([&] {
        const auto pairing = state_.withLock([](const InternalState& s) { return s.activePairing; });
        if (pairing && pairing->token == consumedToken && !writePairFile(*pairing)) return false;
        if (persistOnQueue(true, false).devicesOK) return true;
        if (snapshot.previousPairing) writePairFile(*snapshot.previousPairing);
        return false;
    });
    if (!saved) {
        state_.withLock([&](InternalState& s) { rollbackPairing(s, id, secret, consumedToken, snapshot); });
        return PairingConsumeError::persistenceFailed;
    }
    fireChangeCallback();
    return record;
}

void DeviceStore::rollbackPairing(InternalState& s, const std::string& deviceID, const std::string& newSecret,
                                  const std::string& consumedToken, const RollbackSnapshot& snapshot) {
    const auto it = s.devices.find(deviceID);
    // Someone removed or re-paired the device meanwhile: their state stands.
    if (it == s.devices.end() || it->second.secret != newSecret) return;

    auto restore = [&](auto& map, const auto& previous) {
        if (previous) {
            map.insert_or_assign(deviceID, *previous);
        } else {
            map.erase(deviceID);
        }
    };
    restore(s.devices, snapshot.previousDevice);
    restore(s.sessionKeys, snapshot.previousKey);
    restore(s.replayWindows, snapshot.previousReplay);
    restore(s.serverSeq, snapshot.previousSeq);
    restore(s.serverSeqFloor, snapshot.previousFloor);
    restore(s.lastSeenPersisted, snapshot.previousLastSeen);
    if (s.activePairing && s.activePairing->token == consumedToken)
        s.activePairing = snapshot.previousPairing;
    rebuildHashIndex(s);
}

bool DeviceStore::removeDevice(const std::string& deviceID) {
    if (isReadOnly_) return false;
    const bool removed = state_.withLock([&](InternalState& s) {
        if (s.devices.erase(deviceID) == 0) return false;
        s.sessionKeys.erase(deviceID);
        s.replayWindows.erase(deviceID);
        s.serverSeq.erase(deviceID);
        s.serverSeqFloor.erase(deviceID);
        s.durableFloor.erase(deviceID);
        s.lastTransport.erase(deviceID);
        s.lastSeenPersisted.erase(deviceID);
        // By the entry's own device: a key prefix would also catch an id that merely starts with this one.
        std::erase_if(s.usedHTTPNonces, [&](const auto& entry) { return entry.second.deviceID == deviceID; });
        s.nonceLowWater.erase(deviceID);
        s.persistVersion += 1;
        rebuildHashIndex(s);
        return true;
    });
    if (!removed) return false;
    const PersistOutcome out = persistQueue_->syncResult([&] { return persistOnQueue(true, false); });
    fireChangeCallback();
    removalObservers_.notify(deviceID);
    // The removal is in memory either way; report whether it also reached the files that exist.
    return out.devicesOK && (!out.mirrorInUse || out.mirrorOK);
}

std::vector<MacPairedDevice> DeviceStore::pairedDevices(double now) const {
    auto list = state_.withLock([&](const InternalState& s) {
        std::vector<MacPairedDevice> out;
        out.reserve(s.devices.size());
        for (const auto& [id, record] : s.devices) {
            MacPairedDevice d;
            d.id = id;
            d.name = record.name.empty() ? defaultDeviceName : record.name;
            d.boundAt = record.boundAt;
            d.lastSeen = record.lastSeen;
            d.isOnline = now - record.lastSeen < onlineWindow;
            if (auto it = s.lastTransport.find(id); it != s.lastTransport.end()) d.lastTransport = it->second;
            out.push_back(std::move(d));
        }
        return out;
    });
    std::stable_sort(list.begin(), list.end(), [](const MacPairedDevice& a, const MacPairedDevice& b) {
        if (a.isOnline != b.isOnline) return a.isOnline;
        return a.lastSeen > b.lastSeen;
    });
    return list;
}

}  // namespace tavlin
