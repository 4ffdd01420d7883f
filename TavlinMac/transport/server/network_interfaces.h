#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/wire_enums.h"

namespace tavlin {

// One IPv4 address of this computer.
struct NetworkInterfaceInfo {
    std::string id;  // the address; identifies a row in lists
    std::string name;
    std::string ip;
    bool isTunnel = false;
    // A phone's network shared over a USB cable (the interface's driver says so, whatever its name).
    bool isUSB = false;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

// One entry of the system's interface address list, reduced to what the enumerator reads.
struct InterfaceAddress {
    enum class Family : uint8_t { ipv4, ipv6, other };

    std::string name;
    Family family = Family::other;
    bool isUp = false;
    bool isRunning = false;
    bool isLoopback = false;
    // Numeric host text ("192.168.1.5", "fe80::1%en0"); none without an address or when it cannot be written.
    std::optional<std::string> host;
    // The address's netmask as numeric text ("255.255.255.0"); none when the list has none.
    std::optional<std::string> netmask;
    // The interface is run by the driver of a phone's network over a USB cable.
    bool isUSBTethering = false;

    bool operator==(const InterfaceAddress&) const = default;
};

// Where this computer's network is read: its interface address list and the sysfs tree that names each
// interface's driver. Tests hand in a list and a tree of their own.
struct NetworkSystem {
    std::function<std::vector<InterfaceAddress>()> addresses;  // none: the system's list
    std::filesystem::path sysfsRoot = "/sys";

    // The list, each entry's isUSBTethering read from the tree.
    std::vector<InterfaceAddress> readAddresses() const;
    // The driver behind class/net/NAME/device/driver is one that carries a phone's network over USB
    // (ipheth, rndis_host, cdc_ether, cdc_ncm).
    bool isUSBTethering(const std::string& interfaceName) const;
};

// One way a phone may reach this computer, offered by the status route.
struct EndpointCandidate {
    CVTransportKind transport = CVTransportKind::lan;
    std::string host;
    std::string interfaceName;

    bool operator==(const EndpointCandidate&) const = default;
};

// This computer's own addresses. Every call reads the system's interface list afresh; the overloads
// taking a list work on that list instead, in its order.
struct NetworkInterfaceEnumerator {
    // getifaddrs, with getnameinfo for the host text; empty when the list cannot be had.
    static std::vector<InterfaceAddress> systemAddresses();

    // Up IPv4 addresses other than loopback, link-local and benchmark ones, each once, non-tunnel
    // interfaces first, then wired and Wi-Fi interfaces, then by name. isUSB comes from the address's
    // isUSBTethering, so the lists read through a NetworkSystem carry it.
    static std::vector<NetworkInterfaceInfo> interfaces(const NetworkSystem& system = {});
    static std::vector<NetworkInterfaceInfo> interfaces(const std::vector<InterfaceAddress>& addresses);

    static std::set<std::string> nonTunnelInterfaceNames();
    static std::set<std::string> nonTunnelInterfaceNames(const std::vector<InterfaceAddress>& addresses);

    // The first address of interfaces(): the one a phone should try first.
    static std::optional<std::string> primaryIPv4();
    static std::optional<std::string> primaryIPv4(const std::vector<InterfaceAddress>& addresses);

    // USB link first, then the local network, then AWDL, then tunnels.
    static std::vector<EndpointCandidate> endpointCandidates(const NetworkSystem& system = {});
    static std::vector<EndpointCandidate> endpointCandidates(const std::vector<InterfaceAddress>& addresses);

    // The interface whose own subnet holds `host` (an IPv4 or IPv6 address, scope left out), the longest
    // prefix winning; none when no up interface's does.
    static std::optional<std::string> interfaceHolding(std::string_view host,
                                                       const std::vector<InterfaceAddress>& addresses);

    // 100.64.0.0/10, the range overlay networks use.
    static bool isCarrierGradeNATAddress(std::string_view address);
};

// What classifying a connection needs to know of it, as any socket layer can tell it.
struct TransportPeer {
    // The peer's address as text, an IPv6 link-local one with its "%scope" (fe80::1%en5); empty when
    // the peer is not an address and port.
    std::string host;

    struct Path {
        std::vector<std::string> interfaceNames;  // the interfaces the connection may use, in order
        bool usesWiFiOrWiredEthernet = false;
    };
    std::optional<Path> path;  // none before the connection has a route
};

// The peer of a socket whose remote address prints as `host`: an IPv4 peer of a dual-stack socket
// unwrapped, and for an IPv6 link-local peer its "%scope" kept and that interface as the path.
TransportPeer transportPeerOfHost(std::string host);

// Over which kind of link the phone behind a connection reaches us.
CVTransportKind classifyTransport(const TransportPeer& peer, const NetworkSystem& system = {});
// The same, with the interface list supplied; asked at most once, and only when the peer's address
// alone does not tell.
CVTransportKind classifyTransport(const TransportPeer& peer,
                                  const std::function<std::vector<InterfaceAddress>()>& addresses);

}  // namespace tavlin

template <>
struct std::hash<tavlin::NetworkInterfaceInfo> {
    size_t operator()(const tavlin::NetworkInterfaceInfo& info) const noexcept;
};
