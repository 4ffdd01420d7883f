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

#include "TavlinMac/transport/bonjour_txt.h"
#include "kit/track_config.h"
#include "platform/avahi/avahi_service_advertiser.h"
#include "tests/support/mdns_namespace.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using Kind = ServiceAdvertisementEvent::Kind;

constexpr auto patience = 20s;  // the daemon probes a name for about a second; leave room for a busy machine

struct BrowsedService {
    std::string name;
    uint16_t port = 0;
    std::vector<std::string> txt;  // as avahi-browse prints them: last item first
};

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

// avahi-browse writes a name byte outside printable ASCII, "." or "\" as "\DDD" or "\c".
std::string unescapeName(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// "\"a=1\" \"b=2\"" → {"a=1", "b=2"}
std::vector<std::string> parseTXT(const std::string& text) {
    std::vector<std::string> items;
    std::optional<std::string> current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!current) {
            if (c == '"') current.emplace();
        } else if (c == '\\' && i + 1 < text.size()) {
            *current += text[++i];
        } else if (c == '"') {
            items.push_back(*current);
            current.reset();
        } else {
            *current += c;
        }
    }
    return items;
}

// Resolved services of a type: lines "=;iface;proto;name;type;domain;host;address;port;txt".
std::vector<BrowsedService> browse(const std::string& type) {
    std::vector<BrowsedService> found;
    std::string output = runCommand("avahi-browse -rpt " + type + " 2>/dev/null");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("=;")) continue;
        std::vector<std::string> fields;
        size_t from = 0;
        while (fields.size() < 9) {
            size_t semicolon = line.find(';', from);
            if (semicolon == std::string::npos) break;
            fields.push_back(line.substr(from, semicolon - from));
            from = semicolon + 1;
        }
        if (fields.size() < 9) continue;
        found.push_back({unescapeName(fields[3]), static_cast<uint16_t>(std::stoi(fields[8])),
                         parseTXT(line.substr(from))});
    }
    return found;
}

std::optional<BrowsedService> browseFor(const std::string& type, const std::string& name) {
    for (BrowsedService& service : browse(type)) {
        if (service.name == name) return service;
    }
    return std::nullopt;
}

// Browses until the condition holds for the service (or its absence), up to `patience`.
std::optional<BrowsedService> browseUntil(
    const std::string& type, const std::string& name,
    const std::function<bool(const std::optional<BrowsedService>&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<BrowsedService> service = browseFor(type, name);
    while (!done(service) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        service = browseFor(type, name);
    }
    return service;
}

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
