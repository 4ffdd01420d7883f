#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {

// The network server as the coordinator drives it. The start runs in the background and reports on
// any thread; everything else returns at once and is safe from any thread.
class CoordinatorServer {
  public:
    struct StartOutcome {
        std::optional<NetworkServer::BoundPorts> ports;  // set on success
        // Why it failed; read only without ports.
        NetworkServerError error{network_server_error::notRunning{}};
    };

    virtual ~CoordinatorServer() = default;

    // Stops whatever ran before, then binds the listeners, retrying a busy port; `done` gets the
    // outcome once, on any thread.
    virtual void start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts, int retryDelayMs,
                       std::function<void(StartOutcome)> done) = 0;
    virtual void stop() = 0;
    virtual uint64_t packetsReceived() = 0;

    virtual void setCapturePreference(ScreenCapturePreference preference) = 0;
    virtual void setAllowRemoteScreenshots(bool allow) = 0;
    virtual void setAllowRemoteFileBrowsing(bool allow) = 0;
    virtual void setOnActivity(NetworkServer::ActivityCallback callback) = 0;
    virtual void setOnSensitiveActivity(NetworkServer::SensitiveActivityCallback callback) = 0;

    virtual void broadcastMicState(const WirelessMicService::StatusSnapshot& status) = 0;
    virtual void broadcastMicDemand(bool active) = 0;
    virtual void broadcastCameraState(const WirelessCameraService::StatusSnapshot& status) = 0;
    virtual void broadcastCameraDemand(bool active) = 0;
    virtual void frontAppChanged(const FrontAppSnapshot& app) = 0;
    virtual void updateSessionMode(const SessionSecurityState& security) = 0;
};

}  // namespace tavlin
