#include "tests/support/fake_request_authenticator.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "TavlinMac/transport/http_digest.h"

namespace tavlin {

namespace {

constexpr double kClockTolerance = 300.0;
constexpr double kNonceLifetime = 330.0;

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("random source failed");
    return bytes;
}

}  // namespace

std::string FakeRequestAuthenticator::pairDevice(const std::string& deviceID, bool withSessionKey) {
    std::string secret = http_digest::base64Encode(randomBytes(32));
    addDevice(deviceID, secret, withSessionKey ? std::optional(randomBytes(32)) : std::nullopt);
    return secret;
}

void FakeRequestAuthenticator::addDevice(const std::string& deviceID, const std::string& secretBase64,
                                         std::optional<std::vector<uint8_t>> sessionKey) {
    std::lock_guard lock(mutex_);
    devices_[deviceID] = Device{secretBase64, std::move(sessionKey), 0};
}

void FakeRequestAuthenticator::removeDevice(const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    devices_.erase(deviceID);
    std::erase_if(usedNonces_, [&](const auto& entry) { return entry.first.starts_with(deviceID + ":"); });
}

HTTPVerification FakeRequestAuthenticator::authenticateHTTP(
    const std::string& deviceID, const std::string& timestamp, const std::string& method,
    const std::string& path, const std::string& signature, const std::optional<std::string>& nonce,
    const std::optional<std::string>& bodyHash, double now) {
    std::string secret;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{deviceID, timestamp, method, path, signature, nonce, bodyHash, now});
        auto it = devices_.find(deviceID);
        if (it == devices_.end()) return HTTPVerification::refused("unauthorized device");
        secret = it->second.secret;
    }
    HTTPVerification result = http_digest::verifyRequest(deviceID, timestamp, method, kClockTolerance, path,
                                                         signature, secret, now, nonce, bodyHash);
    if (!result.valid) return result;

    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceID);
    if (it == devices_.end()) return HTTPVerification::refused("bad sig");
    if (nonce) {
        const std::string key = deviceID + ":" + *nonce;
        if (auto used = usedNonces_.find(key);
            used != usedNonces_.end() && now - used->second <= kNonceLifetime) {
            return HTTPVerification::refused("bad sig");
        }
        usedNonces_[key] = now;
    }
    ++it->second.seen;
    return result;
}

std::optional<std::vector<uint8_t>> FakeRequestAuthenticator::sessionKey(const std::string& deviceID) {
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
