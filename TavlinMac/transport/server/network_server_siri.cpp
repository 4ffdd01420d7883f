// The Siri monitor: tells the phones when a Siri session opened from a phone has ended.
//
// The watch is a chain of delayed steps rather than a sleeping thread: each round waits one poll
// interval, probes, decides, and schedules the next. A newer watch or a stop moves the generation on,
// which makes every pending step of an older one do nothing.
#include <atomic>

#include "TavlinMac/transport/server/network_server.h"
#include "base/strings.h"

namespace tavlin {

struct NetworkServer::SiriWatch final : CancellableTask {
    SiriWatch(uint64_t generation, SiriMonitorConfig config)
        : generation(generation), config(std::move(config)) {}

    void cancel() override { cancelled.store(true); }
    bool isCancelled() const { return cancelled.load(); }

    const uint64_t generation;
    const SiriMonitorConfig config;
    std::atomic<bool> cancelled{false};
    // Touched only by the watch's own steps, which run one after another.
    uint64_t startNs = 0;
    bool appeared = false;
    int gone = 0;
};

bool NetworkServer::isEscapeKey(std::string_view spec) {
    const std::string_view key = trimmedView(spec);
    auto equalsLower = [key](std::string_view word) {
        if (key.size() != word.size()) return false;
        for (std::size_t i = 0; i < key.size(); ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    return equalsLower("esc") || equalsLower("escape");
}

void NetworkServer::setSiriMonitorConfig(SiriMonitorConfig config) {
    state_.withLock([&](ServerState& s) { s.siriMonitorConfig = std::move(config); });
}

NetworkServer::SiriMonitorConfig NetworkServer::siriMonitorConfig() const {
    return state_.withLock([](const ServerState& s) { return s.siriMonitorConfig; });
}

void NetworkServer::probeSiriVisibility(const SiriMonitorConfig& config, std::function<void(bool)> answer) {
    if (config.liveProbeOverride) {
        config.liveProbeOverride(std::move(answer));
        return;
    }
    // A Siri that still listens through the phone's microphone counts as visible.
    services_.injectionEngine->isSiriOrNotificationPanelVisible(
        [mic = services_.wirelessMicService, answer = std::move(answer)](bool visible) {
            answer(visible || mic->isDemandingAudio());
        });
}

bool NetworkServer::siriStillCurrent(uint64_t generation) const {
    return state_.withLock([&](const ServerState& s) {
        return s.isRunning && s.siriActive && s.siriMonitorGeneration == generation;
    });
}

// ---- watch ----

void NetworkServer::startSiriMonitor() {
    uint64_t generation = 0;
    std::shared_ptr<CancellableTask> old;
    SiriMonitorConfig config;
    state_.withLock([&](ServerState& s) {
        generation = ++s.siriMonitorGeneration;
        old = std::exchange(s.siriMonitorTask, nullptr);
        s.siriActive = true;
        config = s.siriMonitorConfig;
    });
    if (old) old->cancel();
    broadcastSiriState(true);

    auto watch = std::make_shared<SiriWatch>(generation, std::move(config));
    const bool stored = state_.withLock([&](ServerState& s) {
        if (s.siriMonitorGeneration != generation || !s.siriActive) return false;
        s.siriMonitorTask = watch;
        return true;
    });
    if (!stored) {
        watch->cancel();
        return;
    }
    watch->startNs = monotonicNanos();
    siriWatchRound(std::move(watch));
}

void NetworkServer::siriWatchRound(std::shared_ptr<SiriWatch> watch) {
    if (watch->isCancelled()) return;
    dispatchAfter(watch->config.pollInterval, [self = weak_from_this(), watch] {
        const auto server = self.lock();
        if (!server || watch->isCancelled() || !server->siriStillCurrent(watch->generation)) return;
        server->probeSiriVisibility(watch->config, [self, watch](bool visible) {
            const auto server = self.lock();
            if (!server) return;
            const auto elapsed = std::chrono::nanoseconds(server->monotonicNanos() - watch->startNs);
            bool finish = false;
            if (visible) {
                watch->appeared = true;
                watch->gone = 0;
            } else if (watch->appeared) {
                finish = ++watch->gone >= watch->config.consecutiveGoneThreshold;
            } else {
                finish = elapsed >= watch->config.neverAppearedTimeout;
            }
            if (finish || elapsed >= watch->config.maxDuration) {
                server->finishSiriSession(watch);
            } else {
                server->siriWatchRound(watch);
            }
        });
    });
}

void NetworkServer::finishSiriSession(const std::shared_ptr<SiriWatch>& watch) {
    if (watch->isCancelled()) return;
    bool wasActive = false;
    const bool current = state_.withLock([&](ServerState& s) {
        if (s.siriMonitorGeneration != watch->generation) return false;
        wasActive = std::exchange(s.siriActive, false);
        s.siriMonitorTask = nullptr;
        return true;
    });
    if (!current || !wasActive) return;
    services_.wirelessMicService->endSiriMicIfIdle();
    broadcastSiriState(false);
}

void NetworkServer::stopSiriMonitor(bool broadcast) {
    std::shared_ptr<CancellableTask> task;
    const bool wanted = state_.withLock([&](ServerState& s) {
        task = std::exchange(s.siriMonitorTask, nullptr);
        s.siriMonitorGeneration += 1;
        const bool wasActive = std::exchange(s.siriActive, false);
        return broadcast && (wasActive || task || !s.latestUDPByDevice.empty());
    });
    if (task) task->cancel();
    if (wanted) broadcastSiriState(false);
}

// ---- escape check ----

void NetworkServer::confirmSiriDismissal() {
    uint64_t generation = 0;
    SiriMonitorConfig config;
    const bool watching = state_.withLock([&](const ServerState& s) {
        if (!s.isRunning || !s.siriActive) return false;
        generation = s.siriMonitorGeneration;
        config = s.siriMonitorConfig;
        return true;
    });
    if (!watching) return;
    siriEscapeCheck(generation, std::move(config), false);
}

void NetworkServer::siriEscapeCheck(uint64_t generation, SiriMonitorConfig config, bool confirming) {
    const auto delay = confirming ? config.escConfirmDelay : config.escProbeDelay;
    dispatchAfter(delay, [self = weak_from_this(), generation, config = std::move(config), confirming] {
        const auto server = self.lock();
        if (!server || !server->siriStillCurrent(generation)) return;
        server->probeSiriVisibility(config, [self, generation, config, confirming](bool visible) {
            const auto server = self.lock();
            if (!server || visible) return;  // still up: the watch goes on
            if (!confirming) {
                server->siriEscapeCheck(generation, config, true);
                return;
            }
            std::shared_ptr<CancellableTask> task;
            const bool ended = server->state_.withLock([&](ServerState& s) {
                if (s.siriMonitorGeneration != generation || !s.siriActive) return false;
                task = std::exchange(s.siriMonitorTask, nullptr);
                s.siriMonitorGeneration = generation + 1;
                s.siriActive = false;
                return true;
            });
            if (task) task->cancel();
            if (!ended) return;
            server->services_.wirelessMicService->endSiriMicIfIdle();
            server->broadcastSiriState(false);
        });
    });
}

}  // namespace tavlin
