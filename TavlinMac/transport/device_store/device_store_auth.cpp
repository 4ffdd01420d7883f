// Request authentication, the nonce register and the server proof.
#include <algorithm>
#include <charconv>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "base/strings.h"
#include "kit/constants.h"

namespace tavlin {

namespace {

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string_view s = trimmedView(*value);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

// The request's own timestamp; the verifier has already accepted its form.
std::optional<double> parseTimestamp(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<double>(value);
}

}  // namespace

DeviceStore::AuthResult DeviceStore::authenticateHTTP(const std::string& deviceID,
                                                      const std::string& timestamp, const std::string& method,
                                                      const std::string& path, const std::string& signature,
                                                      const std::optional<std::string>& nonce,
                                                      const std::optional<std::string>& bodyHash,
                                                      double now) {
    const auto record = state_.withLock([&](const InternalState& s) -> std::optional<StoredDeviceRecord> {
        if (auto it = s.devices.find(deviceID); it != s.devices.end()) return it->second;
        return std::nullopt;
    });
    if (!record) return {CVHMACVerificationResult::invalidSecret(), std::nullopt};

    const auto cleanNonce = trimmedOrNone(nonce);
    const auto cleanHash = trimmedOrNone(bodyHash);
    const auto result =
        CVCrypto::verifyRequest(deviceID, timestamp, method, CVConstants::requestClockSkewTolerance, path,
                                signature, record->secret, now, cleanNonce, cleanHash);
    if (!result.isValid()) return {result, std::nullopt};

    if (cleanNonce) {
        // Keep the nonce for as long as a request carrying it could still pass the timestamp check.
        const double requestTime = parseTimestamp(timestamp).value_or(now);
        const UsedNonce entry{
            std::max(now + nonceLifetime, requestTime + CVConstants::requestClockSkewTolerance), requestTime,
            deviceID};
        const std::string key = deviceID + ":" + *cleanNonce;
        const bool accepted =
            state_.withLock([&](InternalState& s) { return recordHTTPNonce(s, deviceID, key, now, entry); });
        if (!accepted) return {CVHMACVerificationResult::invalidSignature(), std::nullopt};
    }
    markSeen(deviceID, std::nullopt, now);
    return {result, record};
}

bool DeviceStore::recordHTTPNonce(InternalState& s, const std::string& deviceID, const std::string& key,
                                  double now, UsedNonce entry) {
    if (s.devices.find(deviceID) == s.devices.end()) return false;
    if (auto it = s.usedHTTPNonces.find(key); it != s.usedHTTPNonces.end() && now <= it->second.blockedUntil)
        return false;
    // The register may have forgotten this very request: anything not newer than what it forgot is
    // refused, so a request is never accepted twice.
    if (auto mark = s.nonceLowWater.find(deviceID);
        mark != s.nonceLowWater.end() && entry.requestTimestamp <= mark->second)
        return false;
    if (s.usedHTTPNonces.size() >= nonceCapacity) evictHTTPNonces(s, now);
    s.usedHTTPNonces[key] = std::move(entry);
    return true;
}

void DeviceStore::evictHTTPNonces(InternalState& s, double now) {
    dropExpiredNonces(s, now);
    if (s.usedHTTPNonces.size() < nonceCapacity) return;
    // The oldest requests go first: the mark they leave then shuts out as few fresh ones as possible.
    using Held = std::map<std::string, UsedNonce>::iterator;
    std::vector<Held> byAge;
    byAge.reserve(s.usedHTTPNonces.size());
    for (auto it = s.usedHTTPNonces.begin(); it != s.usedHTTPNonces.end(); ++it) byAge.push_back(it);
    const std::size_t drop = byAge.size() - nonceCutTo;
    std::partial_sort(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop), byAge.end(),
                      [](Held a, Held b) {
                          return std::pair(a->second.requestTimestamp, a->second.blockedUntil) <
                                 std::pair(b->second.requestTimestamp, b->second.blockedUntil);
                      });
    for (std::size_t i = 0; i < drop; ++i) {
        const UsedNonce& gone = byAge[i]->second;
        auto [mark, fresh] = s.nonceLowWater.try_emplace(gone.deviceID, gone.requestTimestamp);
        if (!fresh) mark->second = std::max(mark->second, gone.requestTimestamp);
        s.usedHTTPNonces.erase(byAge[i]);
    }
}

void DeviceStore::dropExpiredNonces(InternalState& s, double now) {
    std::erase_if(s.usedHTTPNonces, [&](const auto& entry) { return entry.second.blockedUntil < now; });
    // Past this, every request the mark shuts out fails the timestamp check anyway.
    std::erase_if(s.nonceLowWater, [&](const auto& mark) {
        return mark.second + CVConstants::requestClockSkewTolerance < now;
    });
}

void DeviceStore::pruneHTTPNonces(double now) {
    state_.withLock([&](InternalState& s) { dropExpiredNonces(s, now); });
}

std::optional<std::string> DeviceStore::serverProof(const std::string& deviceID,
                                                    const std::string& nonce) const {
    const auto secret = state_.withLock([&](const InternalState& s) -> std::optional<std::string> {
        if (auto it = s.devices.find(deviceID); it != s.devices.end()) return it->second.secret;
        return std::nullopt;
    });
    if (!secret) return std::nullopt;
    try {
        return CVCrypto::serverProof(deviceID, nonce, *secret);
    } catch (const CVCryptoError&) {
        return std::nullopt;
    }
}

}  // namespace tavlin
