#include "TavlinMac/transport/server/network_interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_usb_network.h"

namespace tavlin {
namespace {

using Family = InterfaceAddress::Family;

InterfaceAddress v4(std::string name, std::string host, bool up = true,
                    std::optional<std::string> netmask = std::nullopt) {
    return {std::move(name), Family::ipv4, up, up, false, std::move(host), std::move(netmask), false};
}

InterfaceAddress v6(std::string name, std::string host, bool running = true) {
    return {std::move(name), Family::ipv6, true, running, false, std::move(host), std::nullopt, false};
}

std::vector<std::string> describe(const std::vector<NetworkInterfaceInfo>& list) {
    std::vector<std::string> out;
    for (const auto& info : list) {
        EXPECT_EQ(info.id, info.ip);
        out.push_back(info.name + " " + info.ip + (info.isTunnel ? " tunnel" : ""));
    }
    return out;
}

std::vector<std::string> describe(const std::vector<EndpointCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list)
        out.push_back(std::string(rawValue(c.transport)) + " " + c.interfaceName + " " + c.host);
    return out;
}

TEST(NetworkInterfaceEnumerator, ListsTheLANBeforeATunnel) {
    std::vector<InterfaceAddress> system = {v4("utun3", "100.101.1.2"), v4("en0", "192.168.1.5")};
    EXPECT_EQ(describe(NetworkInterfaceEnumerator::interfaces(system)),
              (std::vector<std::string>{"en0 192.168.1.5", "utun3 100.101.1.2 tunnel"}));
    EXPECT_EQ(NetworkInterfaceEnumerator::primaryIPv4(system), "192.168.1.5");
    EXPECT_EQ(NetworkInterfaceEnumerator::nonTunnelInterfaceNames(system), (std::set<std::string>{"en0"}));
}

TEST(NetworkInterfaceEnumerator, OrdersTunnelsLastThenWiredAndWiFiFirstThenByName) {
    std::vector<InterfaceAddress> system = {
        v4("utun3", "100.101.1.2"),  v4("tailscale0", "100.64.1.1"), v4("bridge0", "10.0.0.1"),
        v4("en1", "192.168.2.2"),    v4("en0", "192.168.1.6"),       v4("en0", "192.168.1.5"),
        v4("docker0", "172.17.0.1"), v4("wlp2s0", "192.168.3.4"),    v4("enp3s0", "192.168.4.4"),
        v4("eth1", "192.168.5.5"),   v4("wg0", "10.9.0.1"),          v4("tun0", "10.8.0.6"),
        v4("ppp0", "10.7.0.1"),      v4("ipsec0", "10.6.0.1"),
    };
    EXPECT_EQ(describe(NetworkInterfaceEnumerator::interfaces(system)),
              (std::vector<std::string>{
                  // two addresses of one interface keep the system's order
                  "en0 192.168.1.6", "en0 192.168.1.5", "en1 192.168.2.2", "enp3s0 192.168.4.4",
                  "eth1 192.168.5.5", "wlp2s0 192.168.3.4", "bridge0 10.0.0.1", "docker0 172.17.0.1",
                  "ipsec0 10.6.0.1 tunnel", "ppp0 10.7.0.1 tunnel", "tailscale0 100.64.1.1 tunnel",
                  "tun0 10.8.0.6 tunnel", "utun3 100.101.1.2 tunnel", "wg0 10.9.0.1 tunnel"}));
    EXPECT_EQ(NetworkInterfaceEnumerator::nonTunnelInterfaceNames(system),
              (std::set<std::string>{"bridge0", "docker0", "en0", "en1", "enp3s0", "eth1", "wlp2s0"}));
    // On a Linux laptop the Wi-Fi address is offered ahead of a container bridge.
    EXPECT_EQ(
        NetworkInterfaceEnumerator::primaryIPv4({v4("docker0", "172.17.0.1"), v4("wlp2s0", "192.168.3.4")}),
        "192.168.3.4");
}

TEST(NetworkInterfaceEnumerator, LeavesOutAddressesNoPhoneCanUse) {
    std::vector<InterfaceAddress> system = {
        v4("lo", "127.0.0.1"),
        v4("en0", "169.254.3.4"),
        v4("en0", "198.18.0.1"),
        v4("en1", "198.19.255.1"),
        v4("en2", "192.168.9.9", /*up=*/false),
        v6("en0", "fe80::1%en0"),
        v6("en0", "2001:db8::5"),
        {"en3", Family::ipv4, true, true, false, std::nullopt, std::nullopt,
         false},  // no address, or no text
        {"en4", Family::other, true, true, false, std::nullopt, std::nullopt, false},
        v4("en0", "192.168.1.5"),
        v4("en1", "192.168.1.5"),  // the same address again
        v4("en1", "198.20.0.1"),   // just outside the benchmark range
    };
    EXPECT_EQ(describe(NetworkInterfaceEnumerator::interfaces(system)),
              (std::vector<std::string>{"en0 192.168.1.5", "en1 198.20.0.1"}));
}

TEST(NetworkInterfaceEnumerator, PrimaryAddressFallsBackToATunnelAndIsNoneWithoutAddresses) {
    EXPECT_EQ(NetworkInterfaceEnumerator::primaryIPv4({v4("utun2", "100.70.0.3"), v4("lo", "127.0.0.1")}),
              "100.70.0.3");
    std::vector<InterfaceAddress> none = {v4("lo", "127.0.0.1"), v6("en0", "fe80::1%en0")};
    EXPECT_TRUE(NetworkInterfaceEnumerator::interfaces(none).empty());
    EXPECT_EQ(NetworkInterfaceEnumerator::primaryIPv4(none), std::nullopt);
    EXPECT_EQ(NetworkInterfaceEnumerator::primaryIPv4(std::vector<InterfaceAddress>{}), std::nullopt);
}

TEST(NetworkInterfaceEnumerator, CarrierGradeNATRangeIs100_64Slash10) {
    const std::pair<const char*, bool> cases[] = {
        {"100.64.0.0", true},
        {"100.127.255.255", true},
        {"100.101.1.2", true},
        {"100.064.1.1", true},
        {"100.63.255.255", false},
        {"100.128.0.0", false},
        {"101.64.0.1", false},
        {"10.64.0.1", false},
        {"100.64.0", false},
        {"100.64.0.0.1", false},
        {"100.x.1.1", false},
        {"100.-64.1.1", false},
        {"", false},
        {"fe80::1", false},
        {"100.99999999999.1.1", false},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(NetworkInterfaceEnumerator::isCarrierGradeNATAddress(address), expected) << address;
    }
}

TEST(NetworkInterfaceEnumerator, EndpointCandidatesOfferTheCableFirstThenLANThenAWDLThenTunnels) {
    std::vector<InterfaceAddress> system = {
        v4("lo", "127.0.0.1"),
        v6("lo", "fe80::1%lo"),
        v4("ppp0", "10.8.0.2"),
        v4("tailscale0", "100.64.5.6"),
        v6("awdl0", "fe80::bb%awdl0"),
        v4("en0", "192.168.1.5"),
        v6("en0", "fe80::aa%en0"),  // en0 has a routable address: the LAN, not a cable
        v6("anpi0", "fe80::cc%anpi0"),
        v6("anpi1", "fe80::cc%anpi1"),     // same host again
        v6("en5", "fe80::dd%en5", false),  // not running
        v4("en2", "169.254.3.3"),
        v6("en2", "FE80::EE%en2"),
        v6("en3", "fe80::ff%en3"),
        v4("en3", "198.18.0.9"),            // a benchmark address does not make en3 routable
        v6("bridge0", "fe80::12%bridge0"),  // neither "en" nor "anpi"
        v6("en0", "2001:db8::1"),           // not link-local
        v4("en1", "192.168.1.5"),           // same LAN address on another interface
        v4("en6", "198.19.0.1"),
    };
    EXPECT_EQ(describe(NetworkInterfaceEnumerator::endpointCandidates(system)),
              (std::vector<std::string>{
                  "usb en2 FE80::EE",  // its IPv4 link-local address puts it first among cables
                  "usb en3 fe80::ff",
                  "usb anpi0 fe80::cc",
                  "lan en0 192.168.1.5",
                  "awdl awdl0 fe80::bb%awdl0",
                  "relay tailscale0 100.64.5.6",  // overlay address ahead of other tunnels
                  "relay ppp0 10.8.0.2",
              }));
}

TEST(NetworkInterfaceEnumerator, TunnelAddressesAreRelaysWithOverlayAddressesFirst) {
    std::vector<InterfaceAddress> system = {
        v4("utun4", "10.1.0.1"),  v6("utun4", "fe80::1%utun4"),   v4("en7", "192.168.7.7"),
        v6("en7", "fe80::7%en7"), v4("tailscale0", "100.64.0.9"),
    };
    // en7's link-local address is not a cable, since en7 has a routable address; a tunnel's is never offered.
    EXPECT_EQ(describe(NetworkInterfaceEnumerator::endpointCandidates(system)),
              (std::vector<std::string>{"lan en7 192.168.7.7", "relay tailscale0 100.64.0.9",
                                        "relay utun4 10.1.0.1"}));
}

struct ClassifyCase {
    const char* label;
    TransportPeer peer;
    CVTransportKind expected;
};

TransportPeer at(std::string host) {
    return {std::move(host), std::nullopt};
}

TransportPeer via(std::string host, std::vector<std::string> interfaces, bool wifiOrEthernet) {
    return {std::move(host), TransportPeer::Path{std::move(interfaces), wifiOrEthernet}};
}

TEST(ClassifyTransport, ReadsTheLinkFromThePeerAddressAndPath) {
    using enum CVTransportKind;
    const ClassifyCase cases[] = {
        {"private LAN", at("192.168.1.20"), lan},
        {"public address", at("17.1.2.3"), lan},
        {"IPv6 global", at("2001:db8::1"), lan},
        {"IPv6 loopback", at("::1"), lan},
        {"not an address", at(""), lan},
        {"overlay lowest", at("100.64.0.0"), relay},
        {"overlay", at("100.64.0.7"), relay},
        {"overlay highest", at("100.127.255.255"), relay},
        {"below overlay range", at("100.63.255.255"), lan},
        {"above overlay range", at("100.128.0.1"), lan},
        {"IPv4 link-local", at("169.254.10.2"), usb},
        {"IPv4 of a dual-stack socket", at("::ffff:192.168.1.20"), lan},
        {"overlay of a dual-stack socket", at("::ffff:100.64.0.7"), relay},
        {"link-local of a dual-stack socket", at("::FFFF:169.254.1.1"), usb},
        {"AWDL scope", at("fe80::1%awdl0"), awdl},
        {"AWDL scope upper case", at("FE80::1%AWDL0"), awdl},
        {"low-latency WLAN scope", at("fe80::1%llw0"), awdl},
        {"USB scope", at("fe80::1%anpi0"), usb},
        {"USB scope anri", at("fe80::1%anri1"), usb},
        {"bridge scope", at("fe80::1%bridge100"), usb},
        {"en scope with IPv4", at("fe80::1%en0"), lan},
        {"en scope without IPv4", at("fe80::1%en7"), usb},
        {"no scope, no path", at("fe80::1"), usb},
        {"no scope, Wi-Fi path", via("fe80::1", {"en0"}, true), lan},
        {"no scope, Linux Wi-Fi path", via("fe80::1", {"wlp2s0"}, true), lan},
        {"no scope, path over en without IPv4", via("fe80::1", {"en0", "en7"}, true), usb},
        {"no scope, path over AWDL", via("fe80::1", {"AWDL0"}, true), awdl},
        {"no scope, path over anpi", via("fe80::1", {"anpi1"}, false), usb},
        {"no scope, other path", via("fe80::1", {"utun2"}, false), usb},
        {"no scope, empty path", via("fe80::1", {}, true), lan},
        {"other scope goes to the path", via("fe80::1%wlp2s0", {"wlp2s0"}, true), lan},
        {"other scope without path", at("fe80::1%wlp2s0"), usb},
    };
    // en0 and wlp2s0 carry IPv4 addresses; no interface is run by a USB tethering driver.
    auto addresses = [] {
        return std::vector<InterfaceAddress>{v4("en0", "192.168.1.5", true, "255.255.255.0"),
                                             v4("wlp2s0", "192.168.3.4", true, "255.255.255.0")};
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(classifyTransport(c.peer, addresses), c.expected) << c.label;
    }
}

TEST(ClassifyTransport, ReadsTheInterfaceListOnlyWhenTheAddressAloneDoesNotTell) {
    int reads = 0;
    auto addresses = [&reads] {
        ++reads;
        return std::vector<InterfaceAddress>{v4("en0", "192.168.1.5")};
    };
    for (const char* host : {"100.64.0.7", "169.254.1.1", "fe80::1%awdl0", "fe80::1%anpi0"}) {
        classifyTransport(at(host), addresses);
    }
    EXPECT_EQ(reads, 0);
    // Which interface holds a routable peer, and whether a USB tethering driver runs it, is read once.
    EXPECT_EQ(classifyTransport(at("192.168.1.20"), addresses), CVTransportKind::lan);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(classifyTransport(via("fe80::1", {"en0", "en1"}, true), addresses), CVTransportKind::usb);
    EXPECT_EQ(reads, 2);
}

TEST(NetworkSystem, AnInterfaceIsUSBTetheringByTheDriverThatRunsIt) {
    FakeUSBNetwork machine;
    const std::pair<const char*, bool> drivers[] = {
        {"ipheth", true}, {"rndis_host", true}, {"cdc_ether", true},   {"cdc_ncm", true},
        {"r8152", false}, {"e1000e", false},    {"cdc_ether2", false}, {"rndis", false},
    };
    for (const auto& [driver, usb] : drivers) {
        const std::string name = std::string("if_") + driver;
        machine.addDriver(name, driver);
        EXPECT_EQ(machine.system().isUSBTethering(name), usb) << driver;
    }
    // No device, no such interface, and names that are not one path component.
    for (const char* name : {"lo", "wlan9", "", ".", "..", "usb0/device", "../net/usb0"}) {
        EXPECT_FALSE(machine.system().isUSBTethering(name)) << name;
    }
    // A tree that lacks the interface says no.
    const NetworkSystem elsewhere{{}, machine.sysfsRoot() / "missing"};
    EXPECT_FALSE(elsewhere.isUSBTethering("usb0"));

    std::vector<std::string> marked;
    for (const InterfaceAddress& address : machine.system().readAddresses()) {
        if (address.isUSBTethering) marked.push_back(address.name + " " + address.host.value_or(""));
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"usb0 192.168.42.129", "usb0 127.0.0.1",
                                                "usb0 fe80::3c:42ff:fe00:1%usb0"}));
}

TEST(NetworkInterfaceEnumerator, AddressesOnAUSBTetheringInterfaceAreOfferedAsUSB) {
    FakeUSBNetwork machine;
    EXPECT_EQ(describe(NetworkInterfaceEnumerator::endpointCandidates(machine.system())),
              (std::vector<std::string>{"usb usb0 192.168.42.129", "lan eth0 192.168.1.5"}));

    // An iPhone's interface keeps the kernel's name; with only a link-local address it is offered too.
    machine.addDriver("eth1", "ipheth");
    NetworkSystem withIPhone{[] {
                                 auto list = FakeUSBNetwork::addresses();
                                 list.push_back(v6("eth1", "fe80::9%eth1"));
                                 list.push_back(v6("eth0", "fe80::5%eth0"));  // eth0 is no cable
                                 return list;
                             },
                             machine.sysfsRoot()};
    EXPECT_EQ(
        describe(NetworkInterfaceEnumerator::endpointCandidates(withIPhone)),
        (std::vector<std::string>{"usb eth1 fe80::9", "usb usb0 192.168.42.129", "lan eth0 192.168.1.5"}));
}

TEST(NetworkInterfaceEnumerator, MarksTheInterfacesAPhonesUSBDriverRuns) {
    FakeUSBNetwork machine;
    machine.addDriver("enx0a1b2c3d4e5f", "ipheth");
    machine.addDriver("eth1", "r8152");
    NetworkSystem system{[] {
                             auto list = FakeUSBNetwork::addresses();
                             list.push_back(v4("enx0a1b2c3d4e5f", "172.20.10.2"));
                             list.push_back(v4("eth1", "192.168.7.7"));
                             list.push_back(v4("usbdock", "192.168.8.8"));  // a name alone is no driver
                             return list;
                         },
                         machine.sysfsRoot()};
    std::vector<std::string> usb;
    for (const NetworkInterfaceInfo& info : NetworkInterfaceEnumerator::interfaces(system)) {
        if (info.isUSB) usb.push_back(info.name + " " + info.ip);
    }
    EXPECT_EQ(usb, (std::vector<std::string>{"enx0a1b2c3d4e5f 172.20.10.2", "usb0 192.168.42.129"}));
    // A list handed in without a tree carries no driver, so nothing in it is USB.
    for (const NetworkInterfaceInfo& info : NetworkInterfaceEnumerator::interfaces(FakeUSBNetwork::addresses())) {
        EXPECT_FALSE(info.isUSB) << info.name;
    }
}

TEST(ClassifyTransport, APeerBehindAUSBTetheringInterfaceIsOnUSB) {
    using enum CVTransportKind;
    FakeUSBNetwork machine;
    const ClassifyCase cases[] = {
        {"in usb0's subnet", at("192.168.42.1"), usb},
        {"in usb0's subnet, dual-stack socket", at("::ffff:192.168.42.7"), usb},
        {"in eth0's subnet", at("192.168.1.20"), lan},
        {"in no interface's subnet", at("10.1.2.3"), lan},
        {"usb0's own /32 inside lo's /8", at(FakeUSBNetwork::usbPhoneAddress), usb},
        {"eth0's own /32 inside lo's /8", at(FakeUSBNetwork::lanPhoneAddress), lan},
        {"only lo's /8", at("127.0.0.9"), lan},
        {"link-local scoped to usb0", at("fe80::1%usb0"), usb},
        {"link-local on a path over usb0", via("fe80::1", {"usb0"}, true), usb},
        {"link-local on a path over eth0", via("fe80::1", {"eth0"}, true), lan},
        {"an overlay address stays a relay", at("100.64.0.7"), relay},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(classifyTransport(c.peer, machine.system()), c.expected) << c.label;
    }
}

TEST(NetworkInterfaceEnumerator, InterfaceHoldingTakesTheLongestPrefix) {
    const std::vector<InterfaceAddress> list = {
        v4("lo", "127.0.0.1", true, "255.0.0.0"),
        v4("eth0", "10.0.0.5", true, "255.0.0.0"),
        v4("usb0", "10.42.0.1", true, "255.255.255.0"),
        v4("down0", "10.42.0.200", false, "255.255.255.252"),  // not up
        v4("nomask0", "10.42.0.9"),                            // no netmask known
        {"eth0", Family::ipv6, true, true, false, "2001:db8::5", "ffff:ffff:ffff:ffff::", false},
    };
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"10.42.0.200", "usb0"},          {"10.9.9.9", "eth0"},     {"127.0.0.1", "lo"},
        {"192.0.2.1", std::nullopt},      {"2001:db8::77", "eth0"}, {"2001:db9::1", std::nullopt},
        {"not an address", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(NetworkInterfaceEnumerator::interfaceHolding(host, list), expected) << host;
    }
}

TEST(NetworkInterfaceEnumerator, ReadsThisMachinesInterfaceList) {
    std::vector<InterfaceAddress> system = NetworkInterfaceEnumerator::systemAddresses();
    auto loopback = std::find_if(system.begin(), system.end(), [](const InterfaceAddress& a) {
        return a.family == Family::ipv4 && a.host == "127.0.0.1";
    });
    ASSERT_NE(loopback, system.end());
    EXPECT_TRUE(loopback->isUp);
    EXPECT_TRUE(loopback->isLoopback);
    for (const NetworkInterfaceInfo& info : NetworkInterfaceEnumerator::interfaces()) {
        EXPECT_FALSE(info.ip.starts_with("127.")) << info.name;
    }
}

}  // namespace
}  // namespace tavlin
