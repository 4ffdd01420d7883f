#pragma once

// How a server opens a listener on a port that may be taken: a busy port is tried again a number of
// times a pause apart, then any free port is taken. Shared by the application's server and the
// login-window agent's.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "TavlinMac/transport/server/network_connection.h"
#include "TavlinMac/transport/server/network_server_error.h"
#include "base/clock.h"

namespace tavlin {

// One try at opening a listener: the listener and its bound port, an error, or cancelled.
struct ListenerOpening {
    std::shared_ptr<NetworkListener> listener;
    uint16_t port = 0;
    std::optional<NetworkServerError> error;
    bool cancelled = false;
};

// The pause between two tries, on a clock. A clock that moves by itself is waited on, and wake() ends
// the wait early; a clock moved by hand moves itself on by the pause instead (so a test reads the
// pauses back from it) and tells its observers, who may stop the start right then.
class RetryPause {
  public:
    explicit RetryPause(std::shared_ptr<Clock> clock);

    // Waits `delay`; false when `stillCurrent` no longer holds afterwards (a stop or a newer start).
    bool pause(std::chrono::milliseconds delay, const std::function<bool()>& stillCurrent);
    // Ends every wait under way; call it after the change that `stillCurrent` reads.
    void wake();

  private:
    std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

struct BusyPortRule {
    int attempts = 15;                          // tries on a busy port; below 1 means 1
    std::chrono::milliseconds retryDelay{150};  // between two of them
    std::function<bool()> stillCurrent;         // false once a stop or a newer start came
    RetryPause* pause = nullptr;
    bool logged = true;  // say in the log why any port was taken
};

// Port 0 opens on any port at once. Otherwise the port is tried until it opens or `attempts` tries
// found it busy, then any port is taken; an error other than a busy port takes any port at once. A
// start no longer current gives up with `cancelled` before each try and after each pause.
ListenerOpening openWithBusyPortRule(uint16_t port, const BusyPortRule& rule,
                                     const std::function<ListenerOpening(uint16_t)>& open);

// A server's two listeners: the UDP one first, then the TCP one, which is told the UDP one's bound
// port for its record; each under the rule. When either cannot be had, or the start is no longer
// current between the two, the UDP one is closed again and the error or the cancellation is told.
struct ServerBoundPorts {
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    bool operator==(const ServerBoundPorts&) const = default;
};

// The outcome of a server's start: the bound ports, an error, or cancelled (a stop or a newer start
// came first).
struct ServerStartResult {
    std::optional<ServerBoundPorts> ports;
    std::optional<NetworkServerError> error;
    bool cancelled = false;

    bool ok() const { return ports.has_value(); }
};

struct ListenerPair {
    ListenerOpening udp;
    ListenerOpening tcp;
    std::optional<NetworkServerError> error;
    bool cancelled = false;
    bool ok() const { return udp.listener && tcp.listener; }
    // What a start that could not have both tells.
    ServerStartResult failure() const { return {std::nullopt, error, cancelled}; }
};
// `observer`, when set, is told of every try: "udp" or "tcp", the port, and the error of a failed one.
using ListenerAttemptObserver =
    std::function<void(std::string_view kind, uint16_t port, const std::optional<NetworkServerError>& error)>;
ListenerPair openListenerPair(uint16_t udpPort, uint16_t tcpPort, const BusyPortRule& rule,
                              const std::function<ListenerOpening(uint16_t port)>& openUDP,
                              const std::function<ListenerOpening(uint16_t port, uint16_t udpPort)>& openTCP,
                              const ListenerAttemptObserver& observer = {});

}  // namespace tavlin
