#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/wire_enums.h"
#include "platform/service_advertiser.h"

namespace tavlin {

// TXT record of the UDP packet-channel service: "v", "os", "m", "n".
ServiceTXTRecord bonjourUDPTXTRecord(CVSessionMode mode, const std::string& macName);

// TXT record of the TCP API service: "v", "os", "m", "udp", then "tcp" unless tcpPort is 0 (not yet
// known), "ip" when there is an address to offer, and "n".
ServiceTXTRecord bonjourTCPTXTRecord(CVSessionMode mode, uint16_t udpPort, uint16_t tcpPort,
                                     const std::optional<std::string>& ip, const std::string& macName);

// The login-window agent's records carry the pre-login mark and no platform key. UDP: "v", "n", "m".
ServiceTXTRecord preLoginUDPTXTRecord(const std::string& macName);
// TCP: "v", "m", "udp", then "tcp" unless tcpPort is 0, "ip" when there is an address, and "n".
ServiceTXTRecord preLoginTCPTXTRecord(uint16_t udpPort, uint16_t tcpPort, const std::optional<std::string>& ip,
                                      const std::string& macName);

}  // namespace tavlin
