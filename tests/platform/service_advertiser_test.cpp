#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/avahi/avahi_service_advertiser.h"
#include "platform/service_advertiser.h"

namespace tavlin {
namespace {

struct DescriptionCase {
    const char* label;
    ServiceDescription service;
    std::optional<std::string> problem;
};

ServiceDescription valid() {
    return {"Mac", "_tavlin._tcp", 19801, {{"v", "2"}, {"n", "Mac"}}};
}

ServiceDescription with(void (*change)(ServiceDescription&)) {
    ServiceDescription service = valid();
    change(service);
    return service;
}

TEST(ServiceDescriptionProblem, RefusesWhatDNSSDCannotCarry) {
    const DescriptionCase cases[] = {
        {"valid", valid(), std::nullopt},
        {"dev udp type", with([](auto& s) { s.type = "_tavlin-dev-udp._udp"; }), std::nullopt},
        {"name of 63 bytes", with([](auto& s) { s.name = std::string(63, 'm'); }), std::nullopt},
        {"non-ASCII name", with([](auto& s) { s.name = "J\xC3\xB6rg\xE2\x80\x99s Mac \xF0\x9F\x8D\x8E"; }),
         std::nullopt},
        {"empty name", with([](auto& s) { s.name = ""; }), "empty service name"},
        {"name of 64 bytes", with([](auto& s) { s.name = std::string(64, 'm'); }),
         "service name is longer than 63 bytes"},
        {"truncated sequence", with([](auto& s) { s.name = "Mac\xC3"; }), "service name is not UTF-8 text"},
        {"overlong slash", with([](auto& s) { s.name = "Mac\xC0\xAF"; }), "service name is not UTF-8 text"},
        {"surrogate", with([](auto& s) { s.name = "Mac\xED\xA0\x80"; }), "service name is not UTF-8 text"},
        {"above U+10FFFF", with([](auto& s) { s.name = "Mac\xF4\x90\x80\x80"; }),
         "service name is not UTF-8 text"},
        {"NUL inside", with([](auto& s) { s.name = std::string("Mac\0x", 5); }),
         "service name is not UTF-8 text"},
        {"sctp", with([](auto& s) { s.type = "_tavlin._sctp"; }), "invalid service type \"_tavlin._sctp\""},
        {"no underscore", with([](auto& s) { s.type = "tavlin._tcp"; }),
         "invalid service type \"tavlin._tcp\""},
        {"empty service", with([](auto& s) { s.type = "_._tcp"; }), "invalid service type \"_._tcp\""},
        {"16-byte service", with([](auto& s) { s.type = "_abcdefghijklmnop._tcp"; }),
         "invalid service type \"_abcdefghijklmnop._tcp\""},
        {"space in service", with([](auto& s) { s.type = "_tav lin._tcp"; }),
         "invalid service type \"_tav lin._tcp\""},
        {"leading hyphen", with([](auto& s) { s.type = "_-tavlin._tcp"; }),
         "invalid service type \"_-tavlin._tcp\""},
        {"TXT problem", with([](auto& s) {
             s.txt.push_back({"v", "3"});
         }),
         "duplicate TXT key \"v\""},
    };
    for (const DescriptionCase& c : cases) {
        EXPECT_EQ(serviceDescriptionProblem(c.service), c.problem) << c.label;
    }
}

TEST(TXTRecordProblem, RefusesKeysAndItemsThatCannotBeEncoded) {
    struct Case {
        const char* label;
        ServiceTXTRecord txt;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"empty record", {}, std::nullopt},
        {"empty value", {{"tcp", ""}}, std::nullopt},
        {"item of 255 bytes", {{"n", std::string(253, 'x')}}, std::nullopt},
        {"binary value", {{"k", std::string("\0\xFF=", 3)}}, std::nullopt},
        {"item of 256 bytes", {{"n", std::string(254, 'x')}}, "TXT item \"n\" is longer than 255 bytes"},
        {"empty key", {{"", "x"}}, "invalid TXT key \"\""},
        {"key with =", {{"a=b", "x"}}, "invalid TXT key \"a=b\""},
        {"key with control byte", {{"a\tb", "x"}}, "invalid TXT key \"a\tb\""},
        {"non-ASCII key", {{"\xC3\xA9", "x"}}, "invalid TXT key \"\xC3\xA9\""},
        {"duplicate key", {{"m", "d"}, {"v", "2"}, {"m", "l"}}, "duplicate TXT key \"m\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(txtRecordProblem(c.txt), c.problem) << c.label;
    }
}

// Restores an environment variable when the test ends.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AvahiServiceAdvertiser, PublishFailsAtOnceWhenNoDaemonCanBeReached) {
    // A bus address that leads nowhere: the same answer as a machine without avahi-daemon.
    ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavlin-test/system-bus");
    AvahiServiceAdvertiser advertiser;
    bool eventSeen = false;
    PublishResult result =
        advertiser.publish(valid(), [&](const ServiceAdvertisementEvent&) { eventSeen = true; });
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->starts_with("avahi-daemon is not reachable")) << *result.error;
    EXPECT_FALSE(advertiser.updateTXTRecord(result.id, valid().txt).ok());
    advertiser.withdraw(result.id);  // harmless

    // A malformed service is refused before any daemon is asked.
    PublishResult malformed = advertiser.publish(with([](auto& s) { s.type = "_x._sctp"; }), {});
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(*malformed.error, "invalid service type \"_x._sctp\"");
    EXPECT_FALSE(eventSeen);
}

}  // namespace
}  // namespace tavlin
