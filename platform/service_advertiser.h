#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// One key=value item of a DNS-SD TXT record.
struct ServiceTXTEntry {
    std::string key;
    std::string value;

    bool operator==(const ServiceTXTEntry&) const = default;
};

// Items are advertised in the order given.
using ServiceTXTRecord = std::vector<ServiceTXTEntry>;

// A DNS-SD service instance in the default domain.
struct ServiceDescription {
    std::string name;  // instance name shown to browsers
    std::string type;  // "_service._tcp" or "_service._udp"
    uint16_t port = 0;
    ServiceTXTRecord txt;

    bool operator==(const ServiceDescription&) const = default;
};

using ServiceAdvertisementID = uint64_t;

// Outcome of an advertiser call: ok, or why not.
struct AdvertiserResult {
    std::optional<std::string> error;

    bool ok() const { return !error.has_value(); }
};

struct PublishResult {
    ServiceAdvertisementID id = 0;  // valid only when ok()
    std::optional<std::string> error;

    bool ok() const { return !error.has_value(); }
};

// What happens to a published service after publish() has returned.
struct ServiceAdvertisementEvent {
    enum class Kind : uint8_t {
        established,  // browsers can find it, under `name`
        failed,       // it is not advertised (any more); `detail` says why
    };

    ServiceAdvertisementID id = 0;
    Kind kind = Kind::established;
    std::string name;  // may differ from the requested name after a name conflict on the network
    std::string detail;
};

// DNS-SD advertisement of services of this computer. Advertisement is best effort: the caller keeps
// serving whatever the advertiser reports.
class ServiceAdvertiser {
  public:
    // Called on a thread of the advertiser's own, never while the advertiser holds a lock, so a
    // handler may call back into the advertiser. An event may still arrive shortly after withdraw(),
    // and until the advertiser is destroyed: what a handler captures must live that long.
    using EventHandler = std::function<void(const ServiceAdvertisementEvent&)>;

    virtual ~ServiceAdvertiser() = default;

    // Starts advertising. Fails at once when the service is malformed or nothing can advertise it
    // (no daemon); later trouble is reported to the handler as a `failed` event.
    virtual PublishResult publish(const ServiceDescription& service, EventHandler onEvent) = 0;

    // Replaces the TXT record of a published service; name, type and port stay.
    virtual AdvertiserResult updateTXTRecord(ServiceAdvertisementID id, const ServiceTXTRecord& txt) = 0;

    // Stops advertising. Unknown ids are ignored.
    virtual void withdraw(ServiceAdvertisementID id) = 0;
};

// Why a TXT record cannot be advertised as given, if it cannot: a key that is empty, holds "=" or
// anything outside printable ASCII, the same key twice, or an item ("key=value") over 255 bytes.
std::optional<std::string> txtRecordProblem(const ServiceTXTRecord& txt);

// Why a service cannot be advertised as given, if it cannot: the TXT record's problem, an empty
// name, one over 63 bytes (one DNS label) or one that is not UTF-8 text without NUL, or a type that is not
// "_name._tcp" or "_name._udp".
std::optional<std::string> serviceDescriptionProblem(const ServiceDescription& service);

}  // namespace tavlin
