#include "TavlinMac/transport/server/busy_port_rule.h"

#include <algorithm>
#include <string>

#include "base/logger.h"

namespace tavlin {

RetryPause::RetryPause(std::shared_ptr<Clock> clock) : clock_(clock ? std::move(clock) : Clock::system()) {}

bool RetryPause::pause(std::chrono::milliseconds delay, const std::function<bool()>& stillCurrent) {
    delay = std::max(delay, std::chrono::milliseconds(0));
    if (!clock_->movesByItself()) {
        clock_->sleep(std::chrono::duration<double>(delay).count());
        return stillCurrent();
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [&] { return !stillCurrent(); });
    return stillCurrent();
}

void RetryPause::wake() {
    {
        // Taking the lock first means a wait about to begin cannot miss this.
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
}

ListenerOpening openWithBusyPortRule(uint16_t port, const BusyPortRule& rule,
                                     const std::function<ListenerOpening(uint16_t)>& open) {
    auto current = [&] { return !rule.stillCurrent || rule.stillCurrent(); };
    auto cancelled = [] {
        ListenerOpening opening;
        opening.cancelled = true;
        return opening;
    };
    auto openAnyPort = [&]() -> ListenerOpening {
        if (!current()) return cancelled();
        return open(0);
    };
    auto note = [&](const std::string& line) {
        if (rule.logged) logFor("network").notice(line);
    };
    if (port == 0) return openAnyPort();

    const int attempts = std::max(rule.attempts, 1);
    for (int attempt = 0;; ++attempt) {
        if (!current()) return cancelled();
        ListenerOpening opening = open(port);
        if (opening.listener || opening.cancelled) return opening;
        const bool busy = opening.error && opening.error->is<network_server_error::addressInUse>();
        if (!busy) {
            note("port " + std::to_string(port) + " cannot be used (" +
                 (opening.error ? opening.error->description() : std::string("?")) + "); taking any port");
            return openAnyPort();
        }
        if (attempt + 1 >= attempts) {
            note("port " + std::to_string(port) + " stayed busy; taking any port");
            return openAnyPort();
        }
        const bool goOn = rule.pause ? rule.pause->pause(rule.retryDelay, current) : current();
        if (!goOn) return cancelled();
    }
}

ListenerPair openListenerPair(uint16_t udpPort, uint16_t tcpPort, const BusyPortRule& rule,
                              const std::function<ListenerOpening(uint16_t port)>& openUDP,
                              const std::function<ListenerOpening(uint16_t port, uint16_t udpPort)>& openTCP,
                              const ListenerAttemptObserver& observer) {
    auto observed = [&](std::string_view kind, uint16_t port, ListenerOpening opening) {
        if (observer) observer(kind, port, opening.error);
        return opening;
    };
    ListenerPair pair;
    pair.udp = openWithBusyPortRule(udpPort, rule,
                                    [&](uint16_t port) { return observed("udp", port, openUDP(port)); });
    if (!pair.udp.listener) {
        pair.error = pair.udp.error;
        pair.cancelled = pair.udp.cancelled;
        return pair;
    }
    if (rule.stillCurrent && !rule.stillCurrent()) {
        pair.udp.listener->cancel();
        pair.cancelled = true;
        return pair;
    }
    const uint16_t boundUDP = pair.udp.port;
    pair.tcp = openWithBusyPortRule(
        tcpPort, rule, [&](uint16_t port) { return observed("tcp", port, openTCP(port, boundUDP)); });
    if (!pair.tcp.listener) {
        pair.udp.listener->cancel();
        pair.error = pair.tcp.error;
        pair.cancelled = pair.tcp.cancelled;
    }
    return pair;
}

}  // namespace tavlin
