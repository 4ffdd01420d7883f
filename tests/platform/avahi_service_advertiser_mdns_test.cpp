// Advertisement through a real avahi-daemon, checked with avahi-browse, inside the network namespace of
// scripts/test-env.sh. Several test processes share that daemon, so every service name carries the pid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/transport/server/bonjour_txt.h"
#include "kit/track_config.h"
#include "platform/avahi/avahi_service_advertiser.h"
#include "tests/support/avahi_browse.h"
#include "tests/support/mdns_namespace.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using Kind = ServiceAdvertisementEvent::Kind;

constexpr auto patience = avahiBrowsePatience;

std::vector<std::string> itemsOf(const ServiceTXTRecord& txt) {
    std::vector<std::string> items;
    for (const ServiceTXTEntry& entry : txt) items.push_back(entry.key + "=" + entry.value);
    return items;
}

// What the advertiser reported, for waiting on.
class EventLog {
  public:
    ServiceAdvertiser::EventHandler handler() {
        return [this](const ServiceAdvertisementEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        };
    }

    std::optional<ServiceAdvertisementEvent> waitFor(ServiceAdvertisementID id, Kind kind) {
        std::unique_lock lock(mutex_);
        std::optional<ServiceAdvertisementEvent> found;
        changed_.wait_for(lock, patience, [&] {
            for (const auto& event : events_) {
                if (event.id == id && event.kind == kind) found = event;
            }
            return found.has_value();
        });
        return found;
    }

    std::vector<ServiceAdvertisementEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ServiceAdvertisementEvent> events_;
};

class AvahiServiceAdvertiserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MDNSNamespaceStatus ns = enterMDNSNamespace();
        if (ns.skipReason) GTEST_SKIP() << *ns.skipReason;
        ASSERT_FALSE(ns.error) << *ns.error;
    }

    static std::string uniqueName(const std::string& label) {
        return "Tavlin " + label + " " + std::to_string(getpid());
    }

    ServiceAdvertisementID publishAndWait(ServiceAdvertiser& advertiser, const ServiceDescription& service) {
        PublishResult result = advertiser.publish(service, log.handler());
        EXPECT_TRUE(result.ok()) << result.error.value_or("");
        if (!result.ok()) return 0;
        auto established = log.waitFor(result.id, Kind::established);
        EXPECT_TRUE(established) << "no established event for " << service.name;
        return result.id;
    }

    EventLog log;
};

TEST_F(AvahiServiceAdvertiserTest, BothServicesAreFoundWithEveryTXTItemInOrder) {
    const TLTrackConfig& track = TLTrackConfig::release();
    const std::string name = uniqueName("Both");
    ServiceDescription udp{name, track.bonjourUDPService, 40002,
                           bonjourUDPTXTRecord(CVSessionMode::desktop, name)};
    ServiceDescription tcp{name, track.bonjourTCPService, 40001,
                           bonjourTCPTXTRecord(CVSessionMode::desktop, 40002, 40001, "192.168.1.5", name)};

    AvahiServiceAdvertiser advertiser;
    publishAndWait(advertiser, udp);
    publishAndWait(advertiser, tcp);

    for (const ServiceDescription& service : {udp, tcp}) {
        SCOPED_TRACE(service.type);
        auto found = browseUntil(service.type, name, [](const auto& s) { return s.has_value(); });
        ASSERT_TRUE(found) << "avahi-browse did not find " << name;
        EXPECT_EQ(found->port, service.port);
        std::vector<std::string> printed = found->txt;
        std::reverse(printed.begin(), printed.end());  // avahi-browse prints the last item first
        EXPECT_EQ(printed, itemsOf(service.txt));
    }
}

TEST_F(AvahiServiceAdvertiserTest, AnUpdatedTXTRecordIsSeen) {
    const std::string type = TLTrackConfig::release().bonjourTCPService;
    const std::string name = uniqueName("Update");
    ServiceDescription tcp{name, type, 40011,
                           bonjourTCPTXTRecord(CVSessionMode::desktop, 40012, 0, std::nullopt, name)};

    AvahiServiceAdvertiser advertiser;
    ServiceAdvertisementID id = publishAndWait(advertiser, tcp);
    ASSERT_NE(id, 0u);
    auto before = browseUntil(type, name, [](const auto& s) { return s.has_value(); });
    ASSERT_TRUE(before);
    EXPECT_NE(std::find(before->txt.begin(), before->txt.end(), "m=d"), before->txt.end());

    ServiceTXTRecord locked = bonjourTCPTXTRecord(CVSessionMode::locked, 40012, 40011, std::nullopt, name);
    AdvertiserResult updated = advertiser.updateTXTRecord(id, locked);
    ASSERT_TRUE(updated.ok()) << updated.error.value_or("");

    auto after = browseUntil(type, name, [](const auto& s) {
        return s && std::find(s->txt.begin(), s->txt.end(), "m=l") != s->txt.end();
    });
    ASSERT_TRUE(after);
    std::vector<std::string> printed = after->txt;
    std::reverse(printed.begin(), printed.end());
    EXPECT_EQ(printed, itemsOf(locked));
}

TEST_F(AvahiServiceAdvertiserTest, AWithdrawnServiceIsNoLongerFound) {
    const std::string type = TLTrackConfig::release().bonjourUDPService;
    const std::string name = uniqueName("Withdraw");
    AvahiServiceAdvertiser advertiser;
    ServiceAdvertisementID id =
        publishAndWait(advertiser, {name, type, 40021, bonjourUDPTXTRecord(CVSessionMode::preLogin, name)});
    ASSERT_TRUE(browseUntil(type, name, [](const auto& s) { return s.has_value(); }));

    advertiser.withdraw(id);
    EXPECT_FALSE(browseUntil(type, name, [](const auto& s) { return !s.has_value(); }));
    EXPECT_FALSE(advertiser.updateTXTRecord(id, bonjourUDPTXTRecord(CVSessionMode::desktop, name)).ok());
}

TEST_F(AvahiServiceAdvertiserTest, ANameTakenByAnotherClientIsAdvertisedUnderTheNextName) {
    const std::string type = TLTrackConfig::release().bonjourUDPService;
    const std::string name = uniqueName("Conflict");
    ServiceDescription service{name, type, 40031, bonjourUDPTXTRecord(CVSessionMode::desktop, name)};

    AvahiServiceAdvertiser first;
    AvahiServiceAdvertiser second;
    publishAndWait(first, service);
    ServiceDescription other = service;
    other.port = 40032;  // identical records would be shared, not in conflict
    EventLog secondLog;  // ids are per advertiser
    PublishResult result = second.publish(other, secondLog.handler());
    ASSERT_TRUE(result.ok()) << result.error.value_or("");
    auto established = secondLog.waitFor(result.id, Kind::established);
    ASSERT_TRUE(established);
    EXPECT_NE(established->name, name);
    EXPECT_TRUE(established->name.starts_with(name));
    EXPECT_TRUE(browseUntil(type, established->name, [](const auto& s) { return s.has_value(); }));
}

}  // namespace
}  // namespace tavlin
