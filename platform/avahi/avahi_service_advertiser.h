#pragma once

#include <memory>

#include "platform/service_advertiser.h"

namespace tavlin {

// DNS-SD advertisement through avahi-daemon on the system D-Bus (DBUS_SYSTEM_BUS_ADDRESS when set).
// The daemon connection is opened on the first publish() and opened again after the daemon went away;
// services that were advertised when it went away are reported failed, not restored.
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
  public:
    AvahiServiceAdvertiser();
    ~AvahiServiceAdvertiser() override;

    AvahiServiceAdvertiser(const AvahiServiceAdvertiser&) = delete;
    AvahiServiceAdvertiser& operator=(const AvahiServiceAdvertiser&) = delete;

    PublishResult publish(const ServiceDescription& service, EventHandler onEvent) override;
    AdvertiserResult updateTXTRecord(ServiceAdvertisementID id, const ServiceTXTRecord& txt) override;
    void withdraw(ServiceAdvertisementID id) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
