#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/service_advertiser.h"

namespace tavlin {

class Logger;

// The log of the listeners and their advertisement.
const Logger& listenerLog();

// The DNS-SD service of one listener. Advertisement is best effort: failures are logged and the
// listener serves on. No lock is held while the advertiser is called: one caller at a time does the
// calls, in turn, for the newest record wanted; a caller that finds the calls under way leaves its
// record (or the withdrawal) to that caller.
class ListenerAdvertisement {
  public:
    // No advertiser: records are kept, nothing is published.
    ListenerAdvertisement(std::shared_ptr<ServiceAdvertiser> advertiser, std::string name, std::string type);

    void setPort(uint16_t port);
    // Publishes the record, or replaces the published one; nothing once withdrawn.
    void advertise(const ServiceTXTRecord& txt);
    std::optional<ServiceTXTRecord> txt() const;
    void withdraw();

  private:
    // Brings the advertiser to what is wanted, unless another caller is doing so already.
    void settle();
    // The service with this record: the advertised one updated, or published anew; none on failure.
    std::optional<ServiceAdvertisementID> publish(std::optional<ServiceAdvertisementID> id, uint16_t port,
                                                  const ServiceTXTRecord& txt);

    mutable std::mutex mutex_;
    const std::shared_ptr<ServiceAdvertiser> advertiser_;
    const std::string name_;
    const std::string type_;
    uint16_t port_ = 0;
    std::optional<ServiceAdvertisementID> id_;
    std::optional<ServiceTXTRecord> txt_;
    bool withdrawn_ = false;
    bool pending_ = false;   // a record waits to be advertised
    bool settling_ = false;  // a caller is calling the advertiser
};

}  // namespace tavlin
