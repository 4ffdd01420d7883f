#pragma once

#include <memory>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/request_authenticator.h"

namespace tavlin {

// The device store as the HTTP engine's authenticator.
class DeviceStoreAuthenticator final : public RequestAuthenticator {
  public:
    explicit DeviceStoreAuthenticator(std::shared_ptr<DeviceStore> store) : store_(std::move(store)) {}

    CVHMACVerificationResult authenticateHTTP(const std::string& deviceID, const std::string& timestamp,
                                              const std::string& method, const std::string& path,
                                              const std::string& signature,
                                              const std::optional<std::string>& nonce,
                                              const std::optional<std::string>& bodyHash,
                                              double now) override {
        return store_->authenticateHTTP(deviceID, timestamp, method, path, signature, nonce, bodyHash, now)
            .result;
    }

    std::optional<CVSessionKey> sessionKey(const std::string& deviceID) const override {
        return store_->sessionKey(deviceID);
    }

    std::shared_ptr<void> observeRemovals(std::function<void(const std::string&)> removed) override {
        const uint64_t id = store_->addRemovalObserver(std::move(removed));
        return std::shared_ptr<void>(nullptr,
                                     [store = store_, id](void*) { store->removeRemovalObserver(id); });
    }

  private:
    std::shared_ptr<DeviceStore> store_;
};

}  // namespace tavlin
