// Start, stop and the tasks that run while the service is up: housekeeping, pairing-code renewal
// and the clearing of the sensitive-activity indicator. Every task holds the coordinator weakly.
#include <algorithm>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "base/logger.h"
#include "kit/track_config.h"

namespace tavlin {

void MacAppCoordinator::onMain(const WeakSelf& weak, const std::shared_ptr<MainActor>& actor,
                               std::function<void(MacAppCoordinator&)> fn) {
    actor->post([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(**self);
    });
}

void MacAppCoordinator::onMain(std::function<void(MacAppCoordinator&)> fn) {
    onMain(self_, environment_.mainActor, std::move(fn));
}

void MacAppCoordinator::start() {
    assertMainThread();
    const int generation = ++startGeneration_;
    if (startTask_) startTask_->cancel();
    if (s_.lastError()) s_.lastError.set(std::nullopt);

    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    // The immediate work reaches the services through their own references: it runs on the
    // reporting thread, where the coordinator may be going away.
    auto server = networkServer_;
    auto events = injectionEngine_.events;
    auto monitor = frontAppMonitor_;
    frontAppMonitor_->start([weak, actor, server, events](const FrontAppSnapshot& snapshot) {
        if (weak.lock() && events) events->frontAppDidChange(snapshot.pid, snapshot.windowTitle);
        if (weak.lock()) server->frontAppChanged(snapshot);
        onMain(weak, actor,
               [name = snapshot.name](MacAppCoordinator& c) { c.s_.frontAppName.setIfChanged(name); });
    });
    if (events) {
        events->setOnWindowRailSwitched(
            [weak, actor, server, monitor](std::optional<FrontAppSnapshot> given) {
                if (!weak.lock()) return;
                const FrontAppSnapshot snapshot = given ? *given : monitor->refreshSnapshot();
                server->frontAppChanged(snapshot);
                onMain(weak, actor, [name = snapshot.name](MacAppCoordinator& c) {
                    if (!name.empty()) c.s_.frontAppName.setIfChanged(name);
                });
            });
        events->setOnSessionSecurityChanged([weak, server](const SessionSecurityState& state) {
            if (weak.lock()) server->updateSessionMode(state);
        });
    }
    refreshPreLoginStatus(true, false);

    // Keep a valid unused code, so its countdown goes on; otherwise issue a new one.
    const auto token = deviceStore_->activePairingToken();
    if (!token || token->used || now() > token->exp) deviceStore_->issuePairingToken(pairTTL, now());

    const int64_t preferred = s_.preferredPort();
    int64_t udp = 0;
    if (explicitPreferredUDPPort_) {
        udp = *explicitPreferredUDPPort_;
    } else if (preferred > 65534) {
        udp = TLTrackConfig::current().udpPort;
    } else {
        udp = preferred + 1;
    }
    const auto tcpPort = static_cast<uint16_t>(std::clamp<int64_t>(preferred, 0, 65535));
    const auto udpPort = static_cast<uint16_t>(std::clamp<int64_t>(udp, 0, 65535));

    auto task = std::make_shared<TaskHandle>();
    startTask_ = task;
    logFor("coordinator")
        .info("starting the server on TCP " + std::to_string(tcpPort) + ", UDP " + std::to_string(udpPort));
    networkServer_->start(tcpPort, udpPort, enableBonjour_, startAttempts, startRetryDelayMs,
                          [weak, actor, task, generation](CoordinatorServer::StartOutcome outcome) {
                              onMain(weak, actor, [task, generation, outcome](MacAppCoordinator& c) {
                                  c.finishStart(static_cast<uint64_t>(generation), task, outcome);
                              });
                          });
}

void MacAppCoordinator::finishStart(uint64_t generation, const std::shared_ptr<TaskHandle>& task,
                                    const CoordinatorServer::StartOutcome& outcome) {
    const bool current = !task->cancelled && static_cast<uint64_t>(startGeneration_) == generation;
    if (!current) {
        // A stop since this start leaves no start task: the server this start brought up goes again.
        if (startTask_) return;
        networkServer_->stop();
        if (outcome.ports) {
            s_.isRunning.set(false);
            s_.tcpPort.set(0);
            s_.udpPort.set(0);
            updateStatusSummary();
        }
        return;
    }
    if (outcome.ports) {
        s_.tcpPort.setIfChanged(outcome.ports->tcpPort);
        s_.udpPort.setIfChanged(outcome.ports->udpPort);
        s_.isRunning.setIfChanged(true);
        if (s_.lastError()) s_.lastError.set(std::nullopt);
        refreshInterfaces();
        rebuildPairURI();
        syncPairExpiry();
        startHousekeeping();
        updateStatusSummary();
        logFor("coordinator")
            .notice("server running on TCP " + std::to_string(s_.tcpPort()) + ", UDP " +
                    std::to_string(s_.udpPort()));
    } else {
        s_.isRunning.set(false);
        s_.tcpPort.set(0);
        s_.udpPort.set(0);
        const auto& error = outcome.error;
        s_.lastError.set(ServiceActionResult{false, error.word(), error.description(), error.detail()});
        updateStatusSummary();
        logFor("coordinator")
            .error("server start failed: " + error.word() + " " + error.detail().value_or(""));
    }
}

void MacAppCoordinator::stop() {
    assertMainThread();
    ++startGeneration_;
    if (startTask_) {
        startTask_->cancel();
        startTask_.reset();
    }
    cancelBackgroundTasks();
    environment_.mic->stop(true);
    environment_.speaker->stop(WirelessSpeakerService::StopReason::userRequested);
    networkServer_->stop();
    deviceStore_->flush();
    frontAppMonitor_->stop();
    s_.isRunning.set(false);
    s_.tcpPort.set(0);
    s_.udpPort.set(0);
    if (s_.pairURI()) s_.pairURI.set(std::nullopt);
    if (s_.pairExpiresAt()) s_.pairExpiresAt.set(std::nullopt);
    pairExpiryBootDeadline_.reset();
    s_.activeTransport.set(std::nullopt);
    s_.lastLatencyMs.set(std::nullopt);
    if (sensitiveActivityClearTask_) {
        sensitiveActivityClearTask_->cancel();
        sensitiveActivityClearTask_.reset();
    }
    if (s_.recentSensitiveActivity()) s_.recentSensitiveActivity.set(std::nullopt);
    updateStatusSummary();
}

void MacAppCoordinator::quit() {
    stop();
    if (environment_.endPrivilegedPrompts) environment_.endPrivilegedPrompts();
}

void MacAppCoordinator::refreshPreLoginStatus(bool refreshFileVault, bool force) {
    s_.preLoginStatus.setIfChanged(preLoginService_->currentStatus(loginItemIsEnabled()));
    if (!refreshFileVault) return;
    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    preLoginService_->refreshFileVaultStatus(
        loginItemIsEnabled(), force, [weak, actor](PreLoginStatus status) {
            onMain(weak, actor, [status](MacAppCoordinator& c) { c.s_.preLoginStatus.setIfChanged(status); });
        });
}

void MacAppCoordinator::cancelBackgroundTasks() {
    if (expiryTask_) {
        expiryTask_->cancel();
        expiryTask_.reset();
    }
    if (housekeepingTask_) {
        housekeepingTask_->cancel();
        housekeepingTask_.reset();
    }
}

void MacAppCoordinator::startHousekeeping() {
    cancelBackgroundTasks();
    schedulePairExpiry();
    housekeepingTask_ = std::make_shared<TaskHandle>();
    scheduleHousekeeping(housekeepingTask_);
}

void MacAppCoordinator::scheduleHousekeeping(const std::shared_ptr<TaskHandle>& task) {
    WeakSelf weak = self_;
    task->timer = environment_.mainActor->postAfter(housekeepingInterval, [weak, task] {
        auto self = weak.lock();
        if (task->cancelled || !self) return;
        (*self)->housekeepingTick();
        if (!task->cancelled) (*self)->scheduleHousekeeping(task);
    });
}

void MacAppCoordinator::housekeepingTick() {
    deviceStore_->pruneHTTPNonces(now());
    refreshSystemStatus();
    refreshDevices();
    refreshInterfaces();
    s_.packetsReceived.setIfChanged(networkServer_->packetsReceived());
    if (s_.activeTransport() && now() - lastActivityAt_ > idleTransportAfter) {
        s_.activeTransport.set(std::nullopt);
        s_.lastLatencyMs.set(std::nullopt);
        updateStatusSummary();
    }
    rearmPairExpiryIfSlept();
}

void MacAppCoordinator::syncPairExpiry() {
    const auto token = deviceStore_->activePairingToken();
    const std::optional<double> expiry = token ? std::optional<double>(token->exp) : std::nullopt;
    s_.pairExpiresAt.setIfChanged(expiry);
    pairExpiryBootDeadline_.reset();
    if (expiry) pairExpiryBootDeadline_ = environment_.clock->boottime() + (*expiry - now());
    schedulePairExpiry();
}

std::optional<double> MacAppCoordinator::pairCodeRemaining() const {
    if (!s_.pairExpiresAt()) return std::nullopt;
    // The store judges codes by the wall clock, which a suspend does not stop but a time service may
    // step; time since boot goes on through a suspend and never steps. The earlier lapse counts.
    double remaining = *s_.pairExpiresAt() - now();
    if (pairExpiryBootDeadline_) {
        remaining = std::min(remaining, *pairExpiryBootDeadline_ - environment_.clock->boottime());
    }
    return remaining;
}

void MacAppCoordinator::schedulePairExpiry() {
    if (expiryTask_) expiryTask_->cancel();
    if (!s_.isRunning()) return;
    const auto remaining = pairCodeRemaining();
    const double delay = std::max(remaining ? *remaining + 0.25 : pairTTL + 0.25, 1.0);
    auto task = std::make_shared<TaskHandle>();
    expiryTask_ = task;
    sleptWhenExpiryArmed_ = sleptSoFar();
    WeakSelf weak = self_;
    // The timer runs on monotonic time, which stands still while the machine sleeps: a wake arms it
    // again from the time since boot (handleWake, and the housekeeping step as a fallback).
    task->timer = environment_.mainActor->postAfterPrecisely(delay, [weak, task] {
        auto self = weak.lock();
        if (task->cancelled || !self || !(*self)->s_.isRunning()) return;
        (*self)->regeneratePairingToken();
    });
}

void MacAppCoordinator::rearmPairExpiryIfSlept() {
    if (s_.isRunning() && sleptSoFar() - sleptWhenExpiryArmed_ > sleptAtLeast) {
        logFor("coordinator").info("the machine slept; the pairing code's renewal is armed again");
        schedulePairExpiry();
    }
}

void MacAppCoordinator::handleWake() {
    if (!s_.isRunning()) return;
    logFor("coordinator").info("woke from sleep; the pairing code's renewal is armed again");
    schedulePairExpiry();
}

void MacAppCoordinator::markSensitiveActivity(RemoteSensitiveActivityKind kind) {
    if (sensitiveActivityClearTask_) sensitiveActivityClearTask_->cancel();
    if (s_.recentSensitiveActivity() != kind) s_.recentSensitiveActivity.set(kind);
    auto task = std::make_shared<TaskHandle>();
    sensitiveActivityClearTask_ = task;
    WeakSelf weak = self_;
    task->timer = environment_.mainActor->postAfter(sensitiveActivityHold, [weak, task, kind] {
        auto self = weak.lock();
        if (task->cancelled || !self) return;
        if ((*self)->s_.recentSensitiveActivity() == kind)
            (*self)->s_.recentSensitiveActivity.set(std::nullopt);
    });
}

}  // namespace tavlin
