#include "TavlinMac/transport/server/network_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <initializer_list>

#include "base/strings.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

// Tunnels: the names macOS gives them (utun, ppp, ipsec, tailscale) and Linux's own (tun, wg).
bool isTunnelName(std::string_view name) {
    return startsWithAny(name, {"utun", "ppp", "ipsec", "tailscale", "tun", "wg"});
}

// Addresses on these interfaces hide a link-local USB peer on an "en" interface of the same name;
// an overlay network's interface does not.
bool isPlainTunnelName(std::string_view name) {
    return startsWithAny(name, {"utun", "ppp", "ipsec", "tun", "wg"});
}

// Wired Ethernet and Wi-Fi come first: "en" names, and "eth" and "wl" names as Linux calls them.
bool isEthernetLikeName(std::string_view name) {
    return startsWithAny(name, {"en", "eth", "wl"});
}

bool isLoopbackName(std::string_view name) {
    return name.starts_with("lo");
}

bool isLoopbackAddress(std::string_view host) {
    return host.starts_with("127.");
}
bool isIPv4LinkLocalAddress(std::string_view host) {
    return host.starts_with("169.254.");
}
bool isBenchmarkAddress(std::string_view host) {
    return startsWithAny(host, {"198.18.", "198.19."});
}

std::optional<int> decimalNumber(std::string_view text) {
    int value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Invalid UTF-8 bytes become U+FFFD, each on its own.
std::string repairedUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80   ? 1
                        : lead < 0xC2 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF5 ? 4
                                      : 0;
        if (length > 0 && i + length <= bytes.size() && isValidUTF8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            i += 1;
        }
    }
    return out;
}

std::optional<std::string> numericHost(const sockaddr* address) {
    socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char buffer[1025];
    if (getnameinfo(address, length, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return repairedUTF8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

}  // namespace

std::vector<InterfaceAddress> NetworkInterfaceEnumerator::systemAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<InterfaceAddress> out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.name = repairedUTF8(entry->ifa_name ? entry->ifa_name : "");
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        address.isRunning = (entry->ifa_flags & IFF_RUNNING) != 0;
        address.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr != nullptr) {
            int family = entry->ifa_addr->sa_family;
            if (family == AF_INET || family == AF_INET6) {
                address.family =
                    family == AF_INET ? InterfaceAddress::Family::ipv4 : InterfaceAddress::Family::ipv6;
                address.host = numericHost(entry->ifa_addr);
            }
        }
        out.push_back(std::move(address));
    }
    freeifaddrs(list);
    return out;
}

std::vector<NetworkInterfaceInfo> NetworkInterfaceEnumerator::interfaces() {
    return interfaces(systemAddresses());
}

std::vector<NetworkInterfaceInfo> NetworkInterfaceEnumerator::interfaces(
    const std::vector<InterfaceAddress>& addresses) {
    std::vector<NetworkInterfaceInfo> out;
    std::set<std::string> taken;
    for (const InterfaceAddress& address : addresses) {
        if (address.family != InterfaceAddress::Family::ipv4 || !address.isUp || !address.host) continue;
        const std::string& ip = *address.host;
        if (isLoopbackAddress(ip) || isIPv4LinkLocalAddress(ip) || isBenchmarkAddress(ip)) continue;
        if (!taken.insert(ip).second) continue;
        out.push_back({ip, address.name, ip, isTunnelName(address.name)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NetworkInterfaceInfo& a, const NetworkInterfaceInfo& b) {
                         if (a.isTunnel != b.isTunnel) return !a.isTunnel;
                         if (isEthernetLikeName(a.name) != isEthernetLikeName(b.name))
                             return isEthernetLikeName(a.name);
                         return a.name < b.name;
                     });
    return out;
}

std::set<std::string> NetworkInterfaceEnumerator::nonTunnelInterfaceNames() {
    return nonTunnelInterfaceNames(systemAddresses());
}

std::set<std::string> NetworkInterfaceEnumerator::nonTunnelInterfaceNames(
    const std::vector<InterfaceAddress>& addresses) {
    std::set<std::string> names;
    for (const NetworkInterfaceInfo& info : interfaces(addresses)) {
        if (!info.isTunnel) names.insert(info.name);
    }
    return names;
}

std::optional<std::string> NetworkInterfaceEnumerator::primaryIPv4() {
    return primaryIPv4(systemAddresses());
}

std::optional<std::string> NetworkInterfaceEnumerator::primaryIPv4(
    const std::vector<InterfaceAddress>& addresses) {
    std::vector<NetworkInterfaceInfo> list = interfaces(addresses);
    if (list.empty()) return std::nullopt;
    return list.front().ip;
}

std::vector<EndpointCandidate> NetworkInterfaceEnumerator::endpointCandidates() {
    return endpointCandidates(systemAddresses());
}

std::vector<EndpointCandidate> NetworkInterfaceEnumerator::endpointCandidates(
    const std::vector<InterfaceAddress>& addresses) {
    // Which interfaces have an IPv4 link-local address, and which a routable one.
    std::set<std::string> linkLocalNames;
    std::set<std::string> routableNames;
    for (const InterfaceAddress& address : addresses) {
        if (address.family != InterfaceAddress::Family::ipv4 || !address.isUp || !address.host) continue;
        if (isLoopbackName(address.name)) continue;
        const std::string& host = *address.host;
        if (isIPv4LinkLocalAddress(host)) {
            linkLocalNames.insert(address.name);
        } else if (!isLoopbackAddress(host) && !isBenchmarkAddress(host) &&
                   !isPlainTunnelName(address.name)) {
            routableNames.insert(address.name);
        }
    }

    std::vector<EndpointCandidate> out;
    std::set<std::string> seenKeys;
    for (const InterfaceAddress& address : addresses) {
        if (!address.isUp || !address.host || isLoopbackName(address.name)) continue;
        CVTransportKind kind;
        std::string host;
        std::string key;
        if (address.family == InterfaceAddress::Family::ipv4) {
            host = *address.host;
            if (isLoopbackAddress(host) || isBenchmarkAddress(host) || isIPv4LinkLocalAddress(host)) continue;
            kind = isTunnelName(address.name) ? CVTransportKind::relay : CVTransportKind::lan;
            key = std::string(isTunnelName(address.name) ? "relay:" : "lan:") + host;
        } else if (address.family == InterfaceAddress::Family::ipv6) {
            host = address.host->substr(0, address.host->find('%'));
            if (!asciiLowercased(host).starts_with("fe80:")) continue;
            if (address.name == "awdl0") {
                host += "%awdl0";
                kind = CVTransportKind::awdl;
                key = "awdl:" + host;
            } else if (startsWithAny(address.name, {"en", "anpi"})) {
                // A link-local peer on an interface without an address of ours is the phone over the cable.
                if (routableNames.contains(address.name)) continue;
                if (!address.isRunning || address.isLoopback) continue;
                kind = CVTransportKind::usb;
                key = "usb:" + host;
            } else {
                continue;
            }
        } else {
            continue;
        }
        if (!seenKeys.insert(key).second) continue;
        out.push_back({kind, host, address.name});
    }

    std::stable_sort(out.begin(), out.end(), [&](const EndpointCandidate& a, const EndpointCandidate& b) {
        if (sortRank(a.transport) != sortRank(b.transport))
            return sortRank(a.transport) < sortRank(b.transport);
        if (a.transport == CVTransportKind::relay) {
            bool aOverlay = isCarrierGradeNATAddress(a.host);
            if (aOverlay != isCarrierGradeNATAddress(b.host)) return aOverlay;
        } else if (a.transport == CVTransportKind::usb) {
            bool aLinkLocal = linkLocalNames.contains(a.interfaceName);
            if (aLinkLocal != linkLocalNames.contains(b.interfaceName)) return aLinkLocal;
        }
        if (isEthernetLikeName(a.interfaceName) != isEthernetLikeName(b.interfaceName)) {
            return isEthernetLikeName(a.interfaceName);
        }
        return a.interfaceName < b.interfaceName;
    });
    return out;
}

bool NetworkInterfaceEnumerator::isCarrierGradeNATAddress(std::string_view address) {
    std::array<std::string_view, 4> parts;
    size_t count = 0;
    size_t start = 0;
    while (true) {
        size_t dot = address.find('.', start);
        if (count == parts.size()) return false;
        parts[count++] =
            address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 4) return false;
    std::optional<int> first = decimalNumber(parts[0]);
    std::optional<int> second = decimalNumber(parts[1]);
    return first == 100 && second && *second >= 64 && *second <= 127;
}

namespace {

// Whether a link is Wi-Fi or wired Ethernet: an Ethernet-type link in sysfs.
bool isWiFiOrWiredEthernet(const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos) return false;
    std::ifstream typeFile("/sys/class/net/" + interfaceName + "/type");
    int type = 0;
    return static_cast<bool>(typeFile >> type) && type == 1;
}

}  // namespace

TransportPeer transportPeerOfHost(std::string host) {
    TransportPeer peer;
    if (host.starts_with("::ffff:") && host.find('.') != std::string::npos) host.erase(0, 7);
    if (startsWithIgnoringASCIICase(host, "fe80:")) {
        TransportPeer::Path path;
        if (size_t percent = host.find('%'); percent != std::string::npos) {
            std::string scope = host.substr(percent + 1);
            path.usesWiFiOrWiredEthernet = isWiFiOrWiredEthernet(scope);
            path.interfaceNames.push_back(std::move(scope));
        }
        peer.path = std::move(path);
    }
    peer.host = std::move(host);
    return peer;
}

CVTransportKind classifyTransport(const TransportPeer& peer) {
    return classifyTransport(peer, [] { return NetworkInterfaceEnumerator::nonTunnelInterfaceNames(); });
}

CVTransportKind classifyTransport(const TransportPeer& peer,
                                  const std::function<std::set<std::string>()>& nonTunnelInterfaceNames) {
    std::string host = asciiLowercased(peer.host);
    // An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d.
    if (host.starts_with("::ffff:") && host.find('.') != std::string::npos) host.erase(0, 7);

    if (host.find("%awdl") != std::string::npos || host.find("%llw") != std::string::npos) {
        return CVTransportKind::awdl;
    }
    if (NetworkInterfaceEnumerator::isCarrierGradeNATAddress(host)) return CVTransportKind::relay;
    if (isIPv4LinkLocalAddress(host)) return CVTransportKind::usb;
    if (!host.starts_with("fe80:")) return CVTransportKind::lan;

    if (size_t percent = host.find('%'); percent != std::string::npos) {
        std::string scope = host.substr(percent + 1);
        if (startsWithAny(scope, {"awdl", "llw"})) return CVTransportKind::awdl;
        if (startsWithAny(scope, {"anpi", "anri", "bridge"})) return CVTransportKind::usb;
        if (scope.starts_with("en")) {
            return nonTunnelInterfaceNames().contains(scope) ? CVTransportKind::lan : CVTransportKind::usb;
        }
    }

    if (!peer.path) return CVTransportKind::usb;
    std::set<std::string> names = nonTunnelInterfaceNames();
    for (const std::string& interfaceName : peer.path->interfaceNames) {
        std::string name = asciiLowercased(interfaceName);
        if (startsWithAny(name, {"awdl", "llw"})) return CVTransportKind::awdl;
        if (startsWithAny(name, {"anpi", "anri", "bridge"})) return CVTransportKind::usb;
        if (name.starts_with("en") && !names.contains(name)) return CVTransportKind::usb;
    }
    return peer.path->usesWiFiOrWiredEthernet ? CVTransportKind::lan : CVTransportKind::usb;
}

}  // namespace tavlin

size_t std::hash<tavlin::NetworkInterfaceInfo>::operator()(
    const tavlin::NetworkInterfaceInfo& info) const noexcept {
    size_t seed = 0;
    auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(info.id));
    mix(std::hash<std::string>{}(info.name));
    mix(std::hash<std::string>{}(info.ip));
    mix(std::hash<bool>{}(info.isTunnel));
    return seed;
}
