#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/crypto_aead.h"
#include "kit/request_signature.h"

namespace tavlin {

// What the HTTP engine asks of the device store. Tests use a fake; the application passes the
// store itself (see http_store_authenticator.h).
class RequestAuthenticator {
  public:
    virtual ~RequestAuthenticator() = default;

    // Looks up the paired device, verifies signature and time-stamp (300 s tolerance), registers the
    // nonce (a nonce seen again reads as invalidSignature, "bad sig") and marks the device seen. The
    // device id is present and not empty; nonce and body hash are absent when missing or blank. The
    // engine reads only isValid() and reason().
    virtual CVHMACVerificationResult authenticateHTTP(const std::string& deviceID,
                                                      const std::string& timestamp, const std::string& method,
                                                      const std::string& path, const std::string& signature,
                                                      const std::optional<std::string>& nonce,
                                                      const std::optional<std::string>& bodyHash,
                                                      double now) = 0;

    // The device's current per-device session key, or nothing.
    virtual std::optional<CVSessionKey> sessionKey(const std::string& deviceID) const = 0;

    // Calls `removed` with the id of every device unpaired from now on, until the returned handle
    // goes. An authenticator that cannot tell returns nothing.
    virtual std::shared_ptr<void> observeRemovals(std::function<void(const std::string& deviceID)> removed) {
        (void)removed;
        return nullptr;
    }
};

}  // namespace tavlin
