#include "TavlinMac/transport/server/bonjour_txt.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_service_advertiser.h"

namespace tavlin {
namespace {

TEST(BonjourTXT, UDPRecordCarriesVersionPlatformModeAndName) {
    const std::pair<CVSessionMode, const char*> cases[] = {
        {CVSessionMode::desktop, "v=2 os=mac m=d n=Studio"},
        {CVSessionMode::locked, "v=2 os=mac m=l n=Studio"},
        {CVSessionMode::preLogin, "v=2 os=mac m=p n=Studio"},
    };
    for (const auto& [mode, expected] : cases) {
        EXPECT_EQ(describeTXTRecord(bonjourUDPTXTRecord(mode, "Studio")), expected);
    }
}

TEST(BonjourTXT, TCPRecordLeavesOutAnUnknownPortAndAMissingAddress) {
    struct Case {
        CVSessionMode mode;
        uint16_t udpPort;
        uint16_t tcpPort;
        std::optional<std::string> ip;
        const char* expected;
    };
    const Case cases[] = {
        {CVSessionMode::desktop, 19802, 19801, "192.168.1.5",
         "v=2 os=mac m=d udp=19802 tcp=19801 ip=192.168.1.5 n=Mac"},
        {CVSessionMode::locked, 19802, 0, "192.168.1.5", "v=2 os=mac m=l udp=19802 ip=192.168.1.5 n=Mac"},
        {CVSessionMode::preLogin, 54000, 19811, std::nullopt, "v=2 os=mac m=p udp=54000 tcp=19811 n=Mac"},
        {CVSessionMode::desktop, 1, 0, std::nullopt, "v=2 os=mac m=d udp=1 n=Mac"},
        {CVSessionMode::desktop, 65535, 65535, "10.0.0.2",
         "v=2 os=mac m=d udp=65535 tcp=65535 ip=10.0.0.2 n=Mac"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeTXTRecord(bonjourTCPTXTRecord(c.mode, c.udpPort, c.tcpPort, c.ip, "Mac")),
                  c.expected);
    }
}

TEST(BonjourTXT, RecordsOfTheLongestComputerNameCanBeAdvertised) {
    // Names are kept whole in "n"; a host name is at most 64 bytes.
    const std::string name(64, 'n');
    EXPECT_EQ(txtRecordProblem(bonjourUDPTXTRecord(CVSessionMode::desktop, name)), std::nullopt);
    EXPECT_EQ(
        txtRecordProblem(bonjourTCPTXTRecord(CVSessionMode::desktop, 65535, 65535, "255.255.255.255", name)),
        std::nullopt);
    EXPECT_EQ(bonjourTCPTXTRecord(CVSessionMode::desktop, 1, 2, std::nullopt, name).back(),
              (ServiceTXTEntry{"n", name}));
}

}  // namespace
}  // namespace tavlin
