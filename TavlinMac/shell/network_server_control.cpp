#include "TavlinMac/shell/network_server_control.h"

namespace tavlin {

NetworkServerControl::NetworkServerControl(std::shared_ptr<NetworkServer> server)
    : server_(std::move(server)) {}

NetworkServerControl::~NetworkServerControl() {
    // A stop cancels a start that waits between attempts, so the joins below end promptly.
    server_->stop();
    std::vector<std::thread> starts;
    {
        std::lock_guard lock(mutex_);
        starts.swap(starts_);
    }
    for (auto& thread : starts) thread.join();
    server_->stop();
    server_->drainQueues();
}

void NetworkServerControl::start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts,
                                 int retryDelayMs, std::function<void(StartOutcome)> done) {
    auto server = server_;
    std::lock_guard lock(mutex_);
    starts_.emplace_back(
        [server, tcpPort, udpPort, enableBonjour, attempts, retryDelayMs, done = std::move(done)] {
            const auto result = server->start(tcpPort, udpPort, enableBonjour, attempts, retryDelayMs);
            StartOutcome outcome;
            if (result.ok()) {
                outcome.ports = result.ports;
            } else if (result.error) {
                outcome.error = *result.error;
            }
            done(outcome);
        });
}

}  // namespace tavlin
