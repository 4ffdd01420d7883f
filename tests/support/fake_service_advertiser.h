#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "platform/service_advertiser.h"

namespace tavlin {

// Recording fake: remembers what is advertised and logs every call as one line, e.g.
// "publish Mac _tavlin._tcp 19801 v=2 os=mac m=d n=Mac", "update 1 v=2 os=mac m=l n=Mac", "withdraw 1".
// Handlers run on the thread that calls emit().
class FakeServiceAdvertiser final : public ServiceAdvertiser {
  public:
    PublishResult publish(const ServiceDescription& service, EventHandler onEvent) override;
    AdvertiserResult updateTXTRecord(ServiceAdvertisementID id, const ServiceTXTRecord& txt) override;
    void withdraw(ServiceAdvertisementID id) override;

    std::vector<std::string> calls() const;
    void clearCalls();

    // What is advertised now.
    std::map<ServiceAdvertisementID, ServiceDescription> services() const;
    std::optional<ServiceDescription> serviceOfType(std::string_view type) const;

    // While set, publish() fails with this reason, as when no daemon can be reached.
    void setUnavailable(std::optional<std::string> reason);

    // Reports an event for a published service to its handler; `failed` also takes the service down.
    void emit(ServiceAdvertisementID id, ServiceAdvertisementEvent::Kind kind, std::string detail = {});

  private:
    struct Published {
        ServiceDescription service;
        EventHandler onEvent;
    };
    struct State {
        std::vector<std::string> calls;
        std::map<ServiceAdvertisementID, Published> published;
        std::optional<std::string> unavailable;
        ServiceAdvertisementID nextID = 1;
    };
    Guarded<State> state_;
};

// "v=2 os=mac m=d": the record as the fake logs it.
std::string describeTXTRecord(const ServiceTXTRecord& txt);

}  // namespace tavlin
