#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/host_platform.h"
#include "kit/json_model.h"

namespace tavlin {

// What the pairing QR code carries:
// "<scheme>://pair?c=<code>&h=<host>&p=<tcp>[&u=<udp>]&n=<name>&os=<mac|win>
// [&fp=<fingerprint>]". Also a JSON model keyed by its field names, read strictly.
struct PairingURI {
    std::string code;
    std::string host;
    uint16_t tcpPort = 0;
    std::optional<uint16_t> udpPort;
    std::string macName;
    HostPlatform platform = HostPlatform::macOS;
    // Absent or empty means none.
    std::optional<std::string> certFingerprint;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("code", &PairingURI::code),
            field("host", &PairingURI::host),
            field("tcpPort", &PairingURI::tcpPort),
            field("udpPort", &PairingURI::udpPort),
            field("macName", &PairingURI::macName),
            field("platform", &PairingURI::platform),
            field("certFingerprint", &PairingURI::certFingerprint),
        };
    }
    bool operator==(const PairingURI& other) const { return modelEqual(*this, other); }

    // The URI text with the given scheme; empty when the scheme cannot begin a URL.
    std::string uriString(std::string_view scheme) const;
    // The URI text with the current track's scheme; none when it is not a valid URL.
    std::optional<std::string> url() const;
    // The record a scanned text carries, or none when the text is not a pairing URI of `expectedScheme`
    // (compared without regard to letter case).
    static std::optional<PairingURI> parse(std::string_view text, std::string_view expectedScheme);
    // The same with the current track's scheme.
    static std::optional<PairingURI> parse(std::string_view text);
    // `udpPort`, else the TCP port plus one; for TCP port 65535 the current track's UDP port.
    uint16_t effectiveUDPPort() const;
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::PairingURI> : tavlin::JSONModelHash<tavlin::PairingURI> {};
