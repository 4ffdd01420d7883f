#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/host_platform.h"
#include "kit/json_defaults.h"
#include "kit/json_model.h"
#include "kit/wire_enums.h"

namespace tavlin {

// Sent by the phone to pair. `platform` is the phone's own free-text platform word.
struct PairRequest {
    std::string code;
    std::string deviceID;
    std::string deviceName;
    std::optional<std::string> platform;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("code", &PairRequest::code),
            field("device_id", &PairRequest::deviceID),
            field("device_name", &PairRequest::deviceName),
            field("platform", &PairRequest::platform),
        };
    }
    bool operator==(const PairRequest& other) const { return modelEqual(*this, other); }
};

// The pair route's answer; read leniently. "host_name" is read for the name when "mac_name" is absent or
// null, and never written.
struct PairResponse {
    bool ok = false;
    std::optional<std::string> deviceID;
    // The new device secret, standard base64 of 32 bytes.
    std::optional<std::string> secret;
    std::optional<std::string> macName;
    std::optional<uint16_t> udpPort;
    std::optional<std::string> protocolVersion;
    std::optional<HostPlatform> platform;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &PairResponse::ok).orDefault(always<false>),
            field("device_id", &PairResponse::deviceID),
            field("secret", &PairResponse::secret),
            field("mac_name", &PairResponse::macName).orKey("host_name"),
            field("udp_port", &PairResponse::udpPort),
            field("protocol_version", &PairResponse::protocolVersion),
            field("platform", &PairResponse::platform),
            field("capabilities", &PairResponse::capabilities),
            field("error", &PairResponse::error),
        };
    }
    bool operator==(const PairResponse& other) const { return modelEqual(*this, other); }
};

// One row of the paired-devices list; read leniently except `deviceID`. Times are seconds since 1970.
struct PairedDeviceInfo {
    std::string deviceID;
    std::string name;
    double boundAt = 0;
    double lastSeen = 0;
    std::optional<CVTransportKind> transport;
    bool isOnline = false;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("device_id", &PairedDeviceInfo::deviceID),
            field("name", &PairedDeviceInfo::name).orDefault(emptyText<PairedDeviceInfo>),
            field("bound_at", &PairedDeviceInfo::boundAt).orDefault(zeroDouble<PairedDeviceInfo>),
            field("last_seen", &PairedDeviceInfo::lastSeen).orDefault(zeroDouble<PairedDeviceInfo>),
            field("transport", &PairedDeviceInfo::transport),
            field("is_online", &PairedDeviceInfo::isOnline).orDefault(always<false>),
        };
    }
    bool operator==(const PairedDeviceInfo& other) const { return modelEqual(*this, other); }
};

struct DevicesListResponse {
    bool ok = false;
    std::vector<PairedDeviceInfo> devices;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &DevicesListResponse::ok),
            field("devices", &DevicesListResponse::devices),
            field("error", &DevicesListResponse::error),
        };
    }
    bool operator==(const DevicesListResponse& other) const { return modelEqual(*this, other); }
};

struct DeviceRemoveRequest {
    std::string deviceID;

    static constexpr auto jsonFields() {
        return std::tuple{field("device_id", &DeviceRemoveRequest::deviceID)};
    }
    bool operator==(const DeviceRemoveRequest& other) const { return modelEqual(*this, other); }
};

// The generic reply of many routes.
struct SimpleStatusResponse {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> error;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &SimpleStatusResponse::ok),
            field("message", &SimpleStatusResponse::message),
            field("error", &SimpleStatusResponse::error),
        };
    }
    bool operator==(const SimpleStatusResponse& other) const { return modelEqual(*this, other); }
};

// One address of this computer on one network interface.
struct TransportEndpointInfo {
    CVTransportKind transport = CVTransportKind::lan;
    std::string host;
    std::string interfaceName;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("transport", &TransportEndpointInfo::transport),
            field("host", &TransportEndpointInfo::host),
            field("interface", &TransportEndpointInfo::interfaceName),
        };
    }
    bool operator==(const TransportEndpointInfo& other) const { return modelEqual(*this, other); }

    // Identity in lists: "lan:en0:192.168.1.20".
    std::string id() const;
};

}  // namespace tavlin

template <>
struct std::hash<tavlin::PairedDeviceInfo> : tavlin::JSONModelHash<tavlin::PairedDeviceInfo> {};
template <>
struct std::hash<tavlin::TransportEndpointInfo> : tavlin::JSONModelHash<tavlin::TransportEndpointInfo> {};
