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
        double blockedUntil = now + nonceLifetime;
        if (auto ts = parseTimestamp(timestamp)) {
            blockedUntil = std::max(blockedUntil, *ts + CVConstants::requestClockSkewTolerance);
        }
        const std::string key = deviceID + ":" + *cleanNonce;
        const bool accepted = state_.withLock(
            [&](InternalState& s) { return recordHTTPNonce(s, deviceID, key, now, blockedUntil); });
        if (!accepted) return {CVHMACVerificationResult::invalidSignature(), std::nullopt};
    }
    markSeen(deviceID, std::nullopt, now);
    return {result, record};
}

bool DeviceStore::recordHTTPNonce(InternalState& s, const std::string& deviceID, const std::string& key,
                                  double now, double blockedUntil) {
    if (s.devices.find(deviceID) == s.devices.end()) return false;
    if (auto it = s.usedHTTPNonces.find(key); it != s.usedHTTPNonces.end() && now <= it->second) return false;
    if (s.usedHTTPNonces.size() >= nonceCapacity) {
        std::erase_if(s.usedHTTPNonces, [&](const auto& entry) { return entry.second < now; });
        if (s.usedHTTPNonces.size() >= nonceCapacity) {
            std::vector<std::pair<double, std::string>> byTime;
            byTime.reserve(s.usedHTTPNonces.size());
            for (const auto& [k, until] : s.usedHTTPNonces) byTime.emplace_back(until, k);
            std::sort(byTime.begin(), byTime.end());
            const std::size_t drop = byTime.size() - nonceCutTo;
            for (std::size_t i = 0; i < drop; ++i) s.usedHTTPNonces.erase(byTime[i].second);
        }
    }
    s.usedHTTPNonces[key] = blockedUntil;
    return true;
}

void DeviceStore::pruneHTTPNonces(double now) {
    state_.withLock([&](InternalState& s) {
        std::erase_if(s.usedHTTPNonces, [&](const auto& entry) { return entry.second < now; });
    });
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
