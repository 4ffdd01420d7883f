#include "tests/support/fake_request_authenticator.h"

#include "kit/crypto.h"

namespace tavlin {

namespace {

constexpr double kClockTolerance = 300.0;
constexpr double kNonceLifetime = 330.0;

}  // namespace

std::string FakeRequestAuthenticator::pairDevice(const std::string& deviceID, bool withSessionKey) {
    std::string secret = CVCrypto::generateDeviceSecret();
    addDevice(deviceID, secret, withSessionKey);
    return secret;
}

void FakeRequestAuthenticator::addDevice(const std::string& deviceID, const std::string& secretBase64,
                                         bool withSessionKey) {
    std::optional<CVSessionKey> key;
    if (withSessionKey) key = CVCrypto::deriveSessionKey(secretBase64);
    std::lock_guard lock(mutex_);
    devices_.insert_or_assign(deviceID, Device{secretBase64, std::move(key), 0});
}

void FakeRequestAuthenticator::removeDevice(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    devices_.erase(deviceID);
    std::erase_if(usedNonces_, [&](const auto& entry) { return entry.first.starts_with(deviceID + ":"); });
}

CVHMACVerificationResult FakeRequestAuthenticator::authenticateHTTP(
    const std::string& deviceID, const std::string& timestamp, const std::string& method,
    const std::string& path, const std::string& signature, const std::optional<std::string>& nonce,
    const std::optional<std::string>& bodyHash, double now) {
    std::string secret;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{deviceID, timestamp, method, path, signature, nonce, bodyHash, now});
        auto it = devices_.find(deviceID);
        if (it == devices_.end()) return CVHMACVerificationResult::invalidSecret();
        secret = it->second.secret;
    }
    const auto result = CVCrypto::verifyRequest(deviceID, timestamp, method, kClockTolerance, path, signature,
                                                secret, now, nonce, bodyHash);
    if (!result.isValid()) return result;

    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceID);
    if (it == devices_.end()) return CVHMACVerificationResult::invalidSignature();
    if (nonce) {
        const std::string key = deviceID + ":" + *nonce;
        if (auto used = usedNonces_.find(key);
            used != usedNonces_.end() && now - used->second <= kNonceLifetime) {
            return CVHMACVerificationResult::invalidSignature();
        }
        usedNonces_[key] = now;
    }
    ++it->second.seen;
    return result;
}

std::optional<CVSessionKey> FakeRequestAuthenticator::sessionKey(const std::string& deviceID) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceID);
    if (it == devices_.end()) return std::nullopt;
    return it->second.sessionKey;
}

std::vector<FakeRequestAuthenticator::Call> FakeRequestAuthenticator::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeRequestAuthenticator::seenCount(const std::string& deviceID) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceID);
    return it == devices_.end() ? 0 : it->second.seen;
}

}  // namespace tavlin
