#include "TavlinMac/transport/server/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <system_error>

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

// A netmask's sockaddr may not carry its family; the address it belongs to does.
std::optional<std::string> numericMask(const sockaddr* mask, int family) {
    char buffer[INET6_ADDRSTRLEN];
    const void* bytes = family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                            : &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr;
    if (inet_ntop(family, bytes, buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

// An address as bytes: 4 for IPv4, 16 for IPv6; an IPv6 scope is left out.
std::optional<std::vector<uint8_t>> addressBytes(std::string_view text) {
    std::string host(text.substr(0, text.find('%')));
    const bool v4 = host.find(':') == std::string::npos;
    std::vector<uint8_t> bytes(v4 ? 4 : 16);
    if (inet_pton(v4 ? AF_INET : AF_INET6, host.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

// Drivers that carry a phone's network over a USB cable: the iPhone's, and the RNDIS, CDC Ethernet and
// CDC NCM classes Android phones and others use.
constexpr std::string_view usbTetheringDrivers[] = {"ipheth", "rndis_host", "cdc_ether", "cdc_ncm"};

}  // namespace

std::vector<InterfaceAddress> NetworkSystem::readAddresses() const {
    std::vector<InterfaceAddress> list =
        addresses ? addresses() : NetworkInterfaceEnumerator::systemAddresses();
    std::map<std::string, bool> usbByName;
    for (InterfaceAddress& address : list) {
        auto [it, added] = usbByName.try_emplace(address.name, false);
        if (added) it->second = isUSBTethering(address.name);
        address.isUSBTethering = it->second;
    }
    return list;
}

bool NetworkSystem::isUSBTethering(const std::string& interfaceName) const {
    // A name is one path component; anything else is not an interface of ours.
    if (interfaceName.empty() || interfaceName == "." || interfaceName == ".." ||
        interfaceName.find('/') != std::string::npos) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path driver =
        std::filesystem::read_symlink(sysfsRoot / "class/net" / interfaceName / "device/driver", error);
    if (error) return false;
    const std::string name = driver.filename().string();
    return std::find(std::begin(usbTetheringDrivers), std::end(usbTetheringDrivers), name) !=
           std::end(usbTetheringDrivers);
}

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
                if (entry->ifa_netmask != nullptr) address.netmask = numericMask(entry->ifa_netmask, family);
            }
        }
        out.push_back(std::move(address));
    }
    freeifaddrs(list);
    return out;
}

std::vector<NetworkInterfaceInfo> NetworkInterfaceEnumerator::interfaces(const NetworkSystem& system) {
    return interfaces(system.readAddresses());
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
        out.push_back({ip, address.name, ip, isTunnelName(address.name), address.isUSBTethering});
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

std::vector<EndpointCandidate> NetworkInterfaceEnumerator::endpointCandidates(const NetworkSystem& system) {
    return endpointCandidates(system.readAddresses());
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
            kind = isTunnelName(address.name) ? CVTransportKind::relay
                   : address.isUSBTethering   ? CVTransportKind::usb
                                              : CVTransportKind::lan;
            key = std::string(rawValue(kind)) + ":" + host;
        } else if (address.family == InterfaceAddress::Family::ipv6) {
            host = address.host->substr(0, address.host->find('%'));
            if (!asciiLowercased(host).starts_with("fe80:")) continue;
            if (address.name == "awdl0") {
                host += "%awdl0";
                kind = CVTransportKind::awdl;
                key = "awdl:" + host;
            } else if (startsWithAny(address.name, {"en", "anpi"}) || address.isUSBTethering) {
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

std::optional<std::string> NetworkInterfaceEnumerator::interfaceHolding(
    std::string_view host, const std::vector<InterfaceAddress>& addresses) {
    const std::optional<std::vector<uint8_t>> peer = addressBytes(host);
    if (!peer) return std::nullopt;
    std::optional<std::string> best;
    int bestPrefix = -1;
    for (const InterfaceAddress& address : addresses) {
        if (!address.isUp || !address.host || !address.netmask) continue;
        const auto own = addressBytes(*address.host);
        const auto mask = addressBytes(*address.netmask);
        if (!own || !mask || own->size() != peer->size() || mask->size() != peer->size()) continue;
        int prefix = 0;
        bool inside = true;
        for (size_t i = 0; i < peer->size() && inside; ++i) {
            inside = ((*peer)[i] & (*mask)[i]) == ((*own)[i] & (*mask)[i]);
            prefix += std::popcount((*mask)[i]);
        }
        if (inside && prefix > bestPrefix) {
            best = address.name;
            bestPrefix = prefix;
        }
    }
    return best;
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

CVTransportKind classifyTransport(const TransportPeer& peer, const NetworkSystem& system) {
    return classifyTransport(peer, [&system] { return system.readAddresses(); });
}

CVTransportKind classifyTransport(const TransportPeer& peer,
                                  const std::function<std::vector<InterfaceAddress>()>& addresses) {
    std::optional<std::vector<InterfaceAddress>> read;
    auto list = [&]() -> const std::vector<InterfaceAddress>& {
        if (!read) read = addresses();
        return *read;
    };
    auto isUSBTethering = [&](std::string_view name) {
        return std::any_of(list().begin(), list().end(), [&](const InterfaceAddress& a) {
            return a.isUSBTethering && asciiLowercased(a.name) == asciiLowercased(name);
        });
    };
    auto nonTunnelInterfaceNames = [&] {
        return NetworkInterfaceEnumerator::nonTunnelInterfaceNames(list());
    };

    std::string host = asciiLowercased(peer.host);
    // An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d.
    if (host.starts_with("::ffff:") && host.find('.') != std::string::npos) host.erase(0, 7);

    if (host.find("%awdl") != std::string::npos || host.find("%llw") != std::string::npos) {
        return CVTransportKind::awdl;
    }
    if (NetworkInterfaceEnumerator::isCarrierGradeNATAddress(host)) return CVTransportKind::relay;
    if (isIPv4LinkLocalAddress(host)) return CVTransportKind::usb;
    if (!host.starts_with("fe80:")) {
        // A phone sharing its network over the cable hands out addresses of its own subnet.
        const std::optional<std::string> own = NetworkInterfaceEnumerator::interfaceHolding(host, list());
        return own && isUSBTethering(*own) ? CVTransportKind::usb : CVTransportKind::lan;
    }

    if (size_t percent = host.find('%'); percent != std::string::npos) {
        std::string scope = host.substr(percent + 1);
        if (startsWithAny(scope, {"awdl", "llw"})) return CVTransportKind::awdl;
        if (startsWithAny(scope, {"anpi", "anri", "bridge"}) || isUSBTethering(scope))
            return CVTransportKind::usb;
        if (scope.starts_with("en")) {
            return nonTunnelInterfaceNames().contains(scope) ? CVTransportKind::lan : CVTransportKind::usb;
        }
    }

    if (!peer.path) return CVTransportKind::usb;
    std::set<std::string> names = nonTunnelInterfaceNames();
    for (const std::string& interfaceName : peer.path->interfaceNames) {
        std::string name = asciiLowercased(interfaceName);
        if (startsWithAny(name, {"awdl", "llw"})) return CVTransportKind::awdl;
        if (startsWithAny(name, {"anpi", "anri", "bridge"}) || isUSBTethering(interfaceName)) {
            return CVTransportKind::usb;
        }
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
    mix(std::hash<bool>{}(info.isUSB));
    return seed;
}
