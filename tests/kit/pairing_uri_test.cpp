#include "kit/pairing_uri.h"

#include <gtest/gtest.h>

#include "kit/track_config.h"

namespace tavlin {
namespace {

const char* const base = "tavlin://pair?c=CODE&h=10.0.0.2&p=19801&n=Mac&os=mac";

TEST(PairingURI, WritesTheParametersInOrder) {
    const PairingURI mac{"Ab3_x-9Q",   "192.168.1.20",      19801,       std::nullopt,
                         "Anna's Mac", HostPlatform::macOS, std::nullopt};
    EXPECT_EQ(mac.uriString("tavlin"),
              "tavlin://pair?c=Ab3_x-9Q&h=192.168.1.20&p=19801&n=Anna%27s%20Mac&os=mac");
    const PairingURI full{"c", "fe80::1%en0", 80, 19802, "", HostPlatform::windows, ""};
    EXPECT_EQ(full.uriString("tavlin-dev"),
              "tavlin-dev://pair?c=c&h=fe80%3A%3A1%25en0&p=80&u=19802&n=&os=win");
    const PairingURI pinned{"c", "h", 1, std::nullopt, "a&b=c#d+e", HostPlatform::macOS, "AB:CD"};
    EXPECT_EQ(pinned.uriString("tavlin"), "tavlin://pair?c=c&h=h&p=1&n=a%26b%3Dc%23d%2Be&os=mac&fp=AB%3ACD");
    EXPECT_EQ(mac.uriString(""), "");
    EXPECT_EQ(mac.uriString("9tavlin"), "");
    EXPECT_EQ(mac.url(), mac.uriString("tavlin"));
}

TEST(PairingURI, RoundTrip) {
    const PairingURI records[] = {
        {"Ab3_x-9Q", "192.168.1.20", 19801, std::nullopt, "Caf\xC3\xA9 \xE5\xA1\x94", HostPlatform::macOS,
         std::nullopt},
        {"c/d?e", "fe80::1%en0", 65535, 1, "a & b = c", HostPlatform::windows, "sha256:AB CD"},
    };
    for (const auto& record : records) {
        EXPECT_EQ(PairingURI::parse(record.uriString("tavlin"), "tavlin"), record)
            << record.uriString("tavlin");
    }
    // An empty fingerprint reads back absent, an empty name as the platform's name.
    const PairingURI blank{"c", "h", 2, std::nullopt, "", HostPlatform::windows, ""};
    const auto read = PairingURI::parse(blank.uriString("tavlin"), "tavlin");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->macName, "Windows PC");
    EXPECT_EQ(read->certFingerprint, std::nullopt);
    EXPECT_EQ(read->udpPort, std::nullopt);
    EXPECT_EQ(read->effectiveUDPPort(), 3);
    // Also a JSON model with its field names as keys.
    EXPECT_EQ(encodeJSON(records[0]), R"({"code":"Ab3_x-9Q","host":"192.168.1.20","tcpPort":19801,"macName":)"
                                      R"("Café 塔","platform":"macos"})");
    EXPECT_EQ(decodeJSON<PairingURI>(encodeJSON(records[1])), records[1]);
}

TEST(PairingURI, Reading) {
    struct Case {
        const char* text;
        bool reads;
        const char* what;
    };
    const Case cases[] = {
        {base, true, "plain"},
        {" \n tavlin://pair?c=CODE&h=10.0.0.2&p=19801\r\n", true, "blanks around"},
        {"TAVLIN://PAIR?c=CODE&h=10.0.0.2&p=19801", true, "scheme and host in capitals"},
        {"tavlin://pair/some/path?c=CODE&h=10.0.0.2&p=19801#frag", true, "path and fragment ignored"},
        {"tavlin://pairing?c=CODE&h=10.0.0.2&p=19801", false, "other host"},
        {"tavlin:pair?c=CODE&h=10.0.0.2&p=19801", false, "no two slashes"},
        {"tavlin-dev://pair?c=CODE&h=10.0.0.2&p=19801", false, "other scheme"},
        {"tavlin://pair?c=CODE&h=10.0.0.2&p=19801&n=a b", false, "not a URL (space)"},
        {"tavlin://pair?c=CODE&h=10.0.0.2&p=19801&n=%zz", false, "broken escape"},
        {"tavlin://pair?c=CODE&h=10.0.0.2&p=19801&n=%FF", false, "escape that is not UTF-8"},
        {"tavlin://pair?c=CODE&h=10.0.0.2", false, "no port"},
        {"tavlin://pair?c=CODE&p=19801", false, "no host"},
        {"tavlin://pair?c=CODE&h=&p=19801", false, "empty host"},
        {"tavlin://pair?h=10.0.0.2&p=19801", false, "no code"},
        {"tavlin://pair?c=&t=&h=10.0.0.2&p=19801", false, "both codes empty"},
        {"tavlin://pair", false, "no query"},
        {"", false, "empty"},
        {"pair?c=CODE&h=10.0.0.2&p=19801", false, "no scheme"},
    };
    for (const auto& c : cases) EXPECT_EQ(PairingURI::parse(c.text, "tavlin").has_value(), c.reads) << c.what;
}

TEST(PairingURI, Ports) {
    struct Case {
        const char* value;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {"80", 80},    {"+80", 80},
        {"00080", 80}, {"65535", 65535},
        {"1", 1},      {"0", {}},
        {"65536", {}}, {"-5", {}},
        {"", {}},      {"80a", {}},
        {"+-80", {}},  {"++80", {}},
        {" 80", {}},   {"99999999999999999999", {}},
        {"-0", {}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("tavlin://pair?c=C&h=H&p=") + c.value;
        const auto read = PairingURI::parse(text, "tavlin");
        EXPECT_EQ(read ? std::optional<uint16_t>(read->tcpPort) : std::nullopt, c.port)
            << '"' << c.value << '"';
        // The UDP port follows the same rule, and a bad one fails the whole read.
        const auto withUDP =
            PairingURI::parse(std::string("tavlin://pair?c=C&h=H&p=1&u=") + c.value, "tavlin");
        if (*c.value == '\0') {
            ASSERT_TRUE(withUDP);
            EXPECT_EQ(withUDP->udpPort, std::nullopt);
            EXPECT_EQ(withUDP->effectiveUDPPort(), 2);
        } else {
            EXPECT_EQ(withUDP ? withUDP->udpPort : std::nullopt, c.port) << "u=" << c.value;
        }
    }
    EXPECT_FALSE(PairingURI::parse("tavlin://pair?c=C&h=H&p=1&u=abc", "tavlin"));
    EXPECT_FALSE(PairingURI::parse("tavlin://pair?c=C&h=H&p=1&u=0", "tavlin"));
}

TEST(PairingURI, ParameterRules) {
    const auto fallback = PairingURI::parse("tavlin://pair?c=&t=XYZ&h=H&p=1", "tavlin");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->code, "XYZ");
    EXPECT_EQ(PairingURI::parse("tavlin://pair?c=ABC&t=XYZ&h=H&p=1", "tavlin")->code, "ABC");
    EXPECT_EQ(PairingURI::parse("tavlin://pair?c=C&h=first&h=second&p=1", "tavlin")->host, "second");
    // A plus sign stays a plus sign; names are case-sensitive; a parameter without "=" is skipped.
    const auto parsed = PairingURI::parse("tavlin://pair?c=a+b&H=upper&h=H&p=1&n&fp=&zz=1", "tavlin");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, "a+b");
    EXPECT_EQ(parsed->host, "H");
    EXPECT_EQ(parsed->macName, "Mac");
    EXPECT_EQ(parsed->certFingerprint, std::nullopt);

    struct Case {
        const char* os;
        HostPlatform platform;
    };
    const Case platforms[] = {{"Windows", HostPlatform::windows}, {"win64", HostPlatform::windows},
                              {"pc", HostPlatform::windows},      {"linux", HostPlatform::macOS},
                              {"", HostPlatform::macOS},          {"mac", HostPlatform::macOS}};
    for (const auto& c : platforms) {
        const auto read = PairingURI::parse(std::string("tavlin://pair?c=C&h=H&p=1&os=") + c.os, "tavlin");
        ASSERT_TRUE(read) << c.os;
        EXPECT_EQ(read->platform, c.platform) << c.os;
    }
}

TEST(PairingURI, EffectiveUDPPortAndTrackScheme) {
    PairingURI uri{"c", "h", 65535, std::nullopt, "m", HostPlatform::macOS, std::nullopt};
    EXPECT_EQ(uri.effectiveUDPPort(), 19802);
    uri.udpPort = 7;
    EXPECT_EQ(uri.effectiveUDPPort(), 7);

    TLTrackConfig::setCurrent(TLTrackConfig::dev());
    const auto devURL = uri.url();
    const auto devRead = PairingURI::parse("tavlin-dev://pair?c=C&h=H&p=1");
    const auto releaseRead = PairingURI::parse(base);
    uri.udpPort.reset();
    const uint16_t devUDP = uri.effectiveUDPPort();
    TLTrackConfig::clearOverride();
    ASSERT_TRUE(devURL);
    EXPECT_EQ(devURL->rfind("tavlin-dev://pair?", 0), 0u);
    EXPECT_TRUE(devRead);
    EXPECT_FALSE(releaseRead);
    EXPECT_EQ(devUDP, 19812);
}

}  // namespace
}  // namespace tavlin
