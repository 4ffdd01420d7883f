#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/host_platform.h"
#include "kit/json_defaults.h"
#include "kit/json_model.h"
#include "kit/models_pairing.h"
#include "kit/wire_enums.h"

namespace tavlin {

// The body of the ping and status routes; read leniently (every key may be missing). "host_name" is read
// for the name when "mac_name" is missing or null, and never written.
struct PingStatus {
    bool ok = true;
    std::string macName;
    std::string protocolVersion;
    std::optional<int64_t> protocolRev;
    std::optional<std::string> companionVersion;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    bool trusted = true;
    bool screenRecordingGranted = true;
    std::optional<std::string> frontAppName;
    std::optional<std::string> frontBundleID;
    std::optional<std::string> frontWindowTitle;
    std::optional<CVTransportKind> transport;
    // Seconds since 1970, with fraction.
    double serverTime = 0;
    std::optional<std::vector<TransportEndpointInfo>> endpoints;
    std::optional<std::string> micDriverStatus;
    std::optional<CVSessionMode> sessionMode;
    std::optional<bool> secureInput;
    std::optional<std::string> mode;
    std::optional<HostPlatform> platform;
    std::optional<std::vector<std::string>> capabilities;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &PingStatus::ok).orDefault(always<true>),
            field("mac_name", &PingStatus::macName).orKey("host_name").orDefault([](const PingStatus&) {
                return std::string("Computer");
            }),
            field("protocol_version", &PingStatus::protocolVersion).orDefault([](const PingStatus&) {
                return std::string("2.1");
            }),
            field("protocol_rev", &PingStatus::protocolRev),
            field("companion_version", &PingStatus::companionVersion),
            field("tcp_port", &PingStatus::tcpPort).orDefault(currentTrackTCPPort<PingStatus>),
            field("udp_port", &PingStatus::udpPort).orDefault(currentTrackUDPPort<PingStatus>),
            field("trusted", &PingStatus::trusted).orDefault(always<true>),
            field("screen_recording_granted", &PingStatus::screenRecordingGranted).orDefault(always<true>),
            field("front_app_name", &PingStatus::frontAppName),
            field("front_bundle_id", &PingStatus::frontBundleID),
            field("front_window_title", &PingStatus::frontWindowTitle),
            field("transport", &PingStatus::transport),
            field("server_time", &PingStatus::serverTime).orDefault(currentUnixTime<PingStatus>),
            field("endpoints", &PingStatus::endpoints),
            field("mic_driver_status", &PingStatus::micDriverStatus),
            field("session_mode", &PingStatus::sessionMode),
            field("secure_input", &PingStatus::secureInput),
            field("mode", &PingStatus::mode),
            field("platform", &PingStatus::platform),
            field("capabilities", &PingStatus::capabilities),
        };
    }
    bool operator==(const PingStatus& other) const { return modelEqual(*this, other); }

    // The session mode a peer should assume, also from servers that only send "mode".
    CVSessionMode effectiveSessionMode() const;
    HostPlatform effectivePlatform() const { return platform.value_or(HostPlatform::macOS); }
    // `capabilities`, or the platform's default list when absent or empty.
    std::vector<std::string> effectiveCapabilities() const;
};

// The editable-field probe's answer; read leniently.
struct EditableCheckResponse {
    bool ok = true;
    bool editable = false;
    bool hasSelection = false;
    std::string role;
    int32_t pid = 0;
    std::string appName;
    std::optional<std::string> bundleID;
    std::optional<std::string> error;
    std::optional<bool> secure;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &EditableCheckResponse::ok).orDefault(always<true>),
            field("editable", &EditableCheckResponse::editable).orDefault(always<false>),
            field("has_selection", &EditableCheckResponse::hasSelection).orDefault(always<false>),
            field("role", &EditableCheckResponse::role).orDefault(emptyText<EditableCheckResponse>),
            field("pid", &EditableCheckResponse::pid).orDefault(always<int32_t{0}>),
            field("app_name", &EditableCheckResponse::appName).orDefault(emptyText<EditableCheckResponse>),
            field("bundle_id", &EditableCheckResponse::bundleID),
            field("error", &EditableCheckResponse::error),
            field("secure", &EditableCheckResponse::secure),
        };
    }
    bool operator==(const EditableCheckResponse& other) const { return modelEqual(*this, other); }
};

// The answer when a window grab begins.
struct WindowBeginResponse {
    bool ok = false;
    bool canMove = false;
    bool canResize = false;
    std::optional<std::string> title;
    std::optional<std::string> appName;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> error;
    std::optional<double> screenWidth;
    std::optional<double> screenHeight;
    std::optional<bool> isFullScreen;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("ok", &WindowBeginResponse::ok),
            field("can_move", &WindowBeginResponse::canMove),
            field("can_resize", &WindowBeginResponse::canResize),
            field("title", &WindowBeginResponse::title),
            field("app_name", &WindowBeginResponse::appName),
            field("width", &WindowBeginResponse::width),
            field("height", &WindowBeginResponse::height),
            field("error", &WindowBeginResponse::error),
            field("screen_width", &WindowBeginResponse::screenWidth),
            field("screen_height", &WindowBeginResponse::screenHeight),
            field("is_full_screen", &WindowBeginResponse::isFullScreen),
        };
    }
    bool operator==(const WindowBeginResponse& other) const { return modelEqual(*this, other); }
};

}  // namespace tavlin
