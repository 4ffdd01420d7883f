#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// The outcome of checking one signed request, as far as the HTTP engine reads it: whether it is
// valid, and otherwise the short reason word that becomes the 403 error text ("unauthorized device",
// "bad ts", "stale ts", "bad sig").
struct HTTPVerification {
    bool valid = false;
    std::optional<std::string> reason;

    static HTTPVerification accepted() { return {true, std::nullopt}; }
    static HTTPVerification refused(std::string why) { return {false, std::move(why)}; }
};

// What the HTTP engine asks of the device store. `DeviceStore` implements it; tests use a fake.
class RequestAuthenticator {
  public:
    virtual ~RequestAuthenticator() = default;

    // Looks up the paired device, verifies signature and time-stamp (300 s tolerance), registers the
    // nonce (a nonce seen again reads as "bad sig") and marks the device seen. The device id is
    // present and not empty; nonce and body hash are absent when missing or blank.
    virtual HTTPVerification authenticateHTTP(const std::string& deviceID, const std::string& timestamp,
                                              const std::string& method, const std::string& path,
                                              const std::string& signature,
                                              const std::optional<std::string>& nonce,
                                              const std::optional<std::string>& bodyHash, double now) = 0;

    // The device's current per-device session key (32 bytes), or nothing.
    virtual std::optional<std::vector<uint8_t>> sessionKey(const std::string& deviceID) = 0;
};

}  // namespace tavlin
