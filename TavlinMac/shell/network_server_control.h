#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TavlinMac/shell/coordinator_server.h"

namespace tavlin {

// The network server driven by the coordinator: each start runs on a thread of its own (the server's
// start blocks while it retries a busy port, and a newer start or a stop must be able to cut it short).
class NetworkServerControl final : public CoordinatorServer {
  public:
    explicit NetworkServerControl(std::shared_ptr<NetworkServer> server);
    // Stops the server and waits for the start threads.
    ~NetworkServerControl() override;

    const std::shared_ptr<NetworkServer>& server() const { return server_; }

    void start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts, int retryDelayMs,
               std::function<void(StartOutcome)> done) override;
    void stop() override { server_->stop(); }
    uint64_t packetsReceived() override { return server_->packetsReceived(); }
    void setCapturePreference(ScreenCapturePreference preference) override {
        server_->setCapturePreference(preference);
    }
    void setAllowRemoteScreenshots(bool allow) override { server_->setAllowRemoteScreenshots(allow); }
    void setAllowRemoteFileBrowsing(bool allow) override { server_->setAllowRemoteFileBrowsing(allow); }
    void setOnActivity(NetworkServer::ActivityCallback callback) override {
        server_->setOnActivity(std::move(callback));
    }
    void setOnSensitiveActivity(NetworkServer::SensitiveActivityCallback callback) override {
        server_->setOnSensitiveActivity(std::move(callback));
    }
    void broadcastMicState(const WirelessMicService::StatusSnapshot& status) override {
        server_->broadcastMicState(status);
    }
    void broadcastMicDemand(bool active) override { server_->broadcastMicDemand(active); }
    void broadcastCameraState(const WirelessCameraService::StatusSnapshot& status) override {
        server_->broadcastCameraState(status);
    }
    void broadcastCameraDemand(bool active) override { server_->broadcastCameraDemand(active); }
    void frontAppChanged(const FrontAppSnapshot& app) override { server_->frontAppChanged(app); }
    void updateSessionMode(const SessionSecurityState& security) override {
        server_->updateSessionMode(security);
    }

  private:
    std::shared_ptr<NetworkServer> server_;
    std::mutex mutex_;
    std::vector<std::thread> starts_;
};

}  // namespace tavlin
