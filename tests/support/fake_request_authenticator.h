#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/request_authenticator.h"

namespace tavlin {

// A device store reduced to what the HTTP engine asks of it: paired devices with their secrets and
// session keys, real signature verification (300 s tolerance) and a nonce register that refuses a
// nonce seen again within 330 s as "bad sig". Records every call.
class FakeRequestAuthenticator final : public RequestAuthenticator {
  public:
    struct Call {
        std::string deviceID;
        std::string timestamp;
        std::string method;
        std::string path;
        std::string signature;
        std::optional<std::string> nonce;
        std::optional<std::string> bodyHash;
        double now = 0;
    };

    // Pairs a device with a fresh secret (returned, standard base64) and, unless told otherwise, a
    // session key.
    std::string pairDevice(const std::string& deviceID, bool withSessionKey = true);
    void addDevice(const std::string& deviceID, const std::string& secretBase64, bool withSessionKey = true);
    void removeDevice(const std::string& deviceID);

    CVHMACVerificationResult authenticateHTTP(const std::string& deviceID, const std::string& timestamp,
                                              const std::string& method, const std::string& path,
                                              const std::string& signature,
                                              const std::optional<std::string>& nonce,
                                              const std::optional<std::string>& bodyHash,
                                              double now) override;
    std::optional<CVSessionKey> sessionKey(const std::string& deviceID) const override;

    std::vector<Call> calls() const;
    // How many requests of the device passed (each marks it seen).
    int seenCount(const std::string& deviceID) const;

  private:
    struct Device {
        std::string secret;
        std::optional<CVSessionKey> sessionKey;
        int seen = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Device> devices_;
    std::map<std::string, double> usedNonces_;
    std::vector<Call> calls_;
};

}  // namespace tavlin
