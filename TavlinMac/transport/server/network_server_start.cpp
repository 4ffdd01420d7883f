// The server's start: the UDP and then the TCP listener opened under the busy-port rule, and the
// services' hooks registered once both stand.
#include <algorithm>
#include <string>
#include <string_view>

#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/busy_port_rule.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/transport/server/network_server_error.h"
#include "base/logger.h"

namespace tavlin {

NetworkServer::StartResult NetworkServer::start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour,
                                                int attempts, int retryDelayMs) {
    stop();
    // Uploads cut short by a crash or a kill left only hidden temporary files; nobody is uploading now.
    streamHandlers_->removeStaleUploadFiles();
    uint64_t generation = state_.withLock([](ServerState& s) { return ++s.startGeneration; });

    std::string macName = services_.systemAudioPowerService->computerName();
    if (macName.empty()) macName = "Mac";
    CVSessionMode mode = sessionMode(services_.injectionEngine->sessionSecurityState());
    attempts = std::max(attempts, 1);
    retryDelayMs = std::max(retryDelayMs, 0);

    BusyPortRule rule;
    rule.attempts = attempts;
    rule.retryDelay = std::chrono::milliseconds(retryDelayMs);
    rule.stillCurrent = [this, generation] { return isCurrentGeneration(generation); };
    rule.pause = retryPause_.get();

    ListenerPair pair = openListenerPair(
        udpPort, tcpPort, rule,
        [&](uint16_t port) { return makeUDPListener(port, macName, mode, enableBonjour); },
        [&](uint16_t port, uint16_t boundUDP) {
            return makeTCPListener(port, boundUDP, macName, mode, enableBonjour);
        },
        attemptObserver_.snapshot());
    if (!pair.ok()) return pair.failure();
    StartResult result;
    ListenerOpening& udp = pair.udp;
    ListenerOpening& tcp = pair.tcp;

    bool stored = state_.withLock([&](ServerState& s) {
        if (s.startGeneration != generation) return false;
        s.tcpListener = tcp.listener;
        s.udpListener = udp.listener;
        s.tcpPort = tcp.port;
        s.udpPort = udp.port;
        s.macName = macName;
        s.enableBonjour = enableBonjour;
        s.lastBonjourSessionMode = mode;
        s.isRunning = true;
        return true;
    });
    if (!stored) {
        udp.listener->cancel();
        tcp.listener->cancel();
        result.cancelled = true;
        return result;
    }

    registerServiceHooks(generation);
    logFor("network").notice("listening on TCP " + std::to_string(tcp.port) + " and UDP " +
                             std::to_string(udp.port));
    result.ports = BoundPorts{tcp.port, udp.port};
    return result;
}

}  // namespace tavlin
