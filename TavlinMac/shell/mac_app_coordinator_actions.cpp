// What the pages, the menu-bar panel and the delegate ask of the coordinator: the pairing code, the
// device list, the permission and driver state, launch at login, the port, relaunching, the virtual
// microphone, camera and login-window unlock, and the state folder. Each one publishes its outcome only
// through the published state; the long-running ones run behind a busy flag.
#include <utility>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "base/logger.h"
#include "platform/processes.h"

namespace tavlin {

void MacAppCoordinator::regeneratePairingToken() {
    assertMainThread();
    deviceStore_->issuePairingToken(pairTTL, now());
    refreshInterfaces();
    syncPairExpiry();
}

void MacAppCoordinator::refreshDevices() {
    assertMainThread();
    s_.devices.setIfChanged(deviceStore_->pairedDevices(now()));
    for (const auto& device : s_.devices()) {
        if (device.isOnline) return updateStatusSummary();
    }
    if (s_.activeTransport()) s_.activeTransport.set(std::nullopt);
    if (s_.lastLatencyMs()) s_.lastLatencyMs.set(std::nullopt);
    updateStatusSummary();
}

void MacAppCoordinator::refreshSystemStatus() {
    assertMainThread();
    s_.axTrusted.setIfChanged(environment_.permissions->accessibilityTrusted());
    s_.screenRecordingGranted.setIfChanged(environment_.permissions->screenRecordingGranted());
    applyMicStatus(environment_.mic->statusSnapshot());
    applyCameraStatus(environment_.camera->refreshStatusSnapshot(), false);
    const bool loginItem = loginItemIsEnabled();
    s_.loginItemEnabled.setIfChanged(loginItem);
    s_.preLoginStatus.setIfChanged(preLoginService_->currentStatus(loginItem));
    updateStatusSummary();
}

void MacAppCoordinator::setPreferredPort(int port) {
    assertMainThread();
    if (port < 1024 || port > 65534) return;
    s_.preferredPort.set(port);
    explicitPreferredUDPPort_ = port + 1;
    environment_.defaults->setInteger(preferredPortKey, port);
    if (s_.isRunning()) start();
}

std::optional<ServiceActionResult> MacAppCoordinator::setLoginItemEnabled(bool enabled) {
    assertMainThread();
    auto failure = loginItemService_->setEnabledReturningFailure(enabled);
    s_.loginItemEnabled.setIfChanged(loginItemIsEnabled());
    return failure;
}

void MacAppCoordinator::relaunchApp(RelaunchFailed failed) {
    assertMainThread();
    if (relaunching_) return;
    if (!environment_.relauncher)
        return finishRelaunch(
            ServiceActionResult{false, unavailableWord, "no way to start the program again"}, failed);
    relaunching_ = true;
    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    environment_.relauncher->relaunch([weak, actor, failed](std::optional<ServiceActionResult> failure) {
        onMain(weak, actor, [failure, failed](MacAppCoordinator& c) { c.finishRelaunch(failure, failed); });
    });
}

void MacAppCoordinator::finishRelaunch(const std::optional<ServiceActionResult>& failure,
                                       const RelaunchFailed& failed) {
    if (failure) {
        relaunching_ = false;
        logFor("coordinator").error("relaunch failed: " + failure->error.value_or(failure->message));
        if (failed) failed(*failure);
        return;
    }
    logFor("coordinator").notice("the new instance has started; quitting");
    auto task = std::make_shared<TaskHandle>();
    relaunchTask_ = task;
    task->timer =
        environment_.mainActor->postAfter(relaunchQuitDelay, [task, terminate = environment_.terminate] {
            if (!task->cancelled && terminate) terminate();
        });
}

void MacAppCoordinator::runBusyGuarded(Published<bool>& busy, ServiceCall call, ServiceAnswered finished) {
    assertMainThread();
    if (busy()) return;
    busy.set(true);
    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    // The flag is part of the coordinator: it is touched only after `weak` proved that still alive.
    Published<bool>* flag = &busy;
    actor->post([weak, actor, flag, call = std::move(call), finished = std::move(finished)] {
        // The service answers on its own thread, which never waits for the main thread.
        call([weak, actor, flag, finished](ServiceActionResult result) {
            onMain(weak, actor, [flag, finished, result = std::move(result)](MacAppCoordinator& c) {
                if (finished) finished(c, result);
                c.refreshSystemStatus();
                flag->set(false);
            });
        });
    });
}

MacAppCoordinator::ServiceAnswered MacAppCoordinator::reportFailureTo(ActionFailed failed) {
    return [failed = std::move(failed)](MacAppCoordinator&, const ServiceActionResult& result) {
        if (result.ok) return;
        logFor("coordinator").error("action failed: " + result.shownWord());
        if (failed) failed(result);
    };
}

void MacAppCoordinator::installWirelessMicDriver(ActionFailed failed) {
    runBusyGuarded(
        s_.wirelessMicBusy,
        [mic = environment_.mic](ServiceActionDone done) { mic->installEmbeddedDriver(std::move(done)); },
        reportFailureTo(std::move(failed)));
}

void MacAppCoordinator::uninstallWirelessMicDriver(ActionFailed failed) {
    runBusyGuarded(
        s_.wirelessMicBusy,
        [mic = environment_.mic](ServiceActionDone done) { mic->uninstallDriver(std::move(done)); },
        reportFailureTo(std::move(failed)));
}

void MacAppCoordinator::enableWirelessCamera(ActionFailed failed) {
    runBusyGuarded(
        s_.wirelessCameraBusy,
        [camera = environment_.camera](ServiceActionDone done) {
            camera->activateExtension(false, std::move(done));
        },
        [failed = std::move(failed)](MacAppCoordinator& c, const ServiceActionResult& result) {
            // The password window is open: the activation goes on, and its end is this action's end.
            if (!result.ok && result.message == "needs_approval") {
                c.awaitedCameraActivation_ = failed;
                return;
            }
            c.reportCameraActivation(result, failed);
        });
}

void MacAppCoordinator::disableWirelessCamera(ActionFailed failed) {
    runBusyGuarded(
        s_.wirelessCameraBusy,
        [camera = environment_.camera](ServiceActionDone done) {
            camera->deactivateExtension(std::move(done));
        },
        reportFailureTo(std::move(failed)));
}

void MacAppCoordinator::handleCameraActivationEnded(const ServiceActionResult& result) {
    // While a turn-on of the desk waits at the password window, no other activation can ask the
    // system (they answer "busy"), so the end that comes is its end.
    if (auto awaited = std::exchange(awaitedCameraActivation_, std::nullopt))
        return reportCameraActivation(result, *awaited);
    // Started by a phone or at launch: only a guide that is open says how it ended.
    if (!result.ok && environment_.showCameraActivationFailure)
        environment_.showCameraActivationFailure(result);
}

void MacAppCoordinator::reportCameraActivation(const ServiceActionResult& result,
                                               const ActionFailed& failed) {
    if (result.ok) return;
    logFor("coordinator").error("camera was not turned on: " + result.shownWord());
    if (environment_.showCameraActivationFailure && environment_.showCameraActivationFailure(result)) return;
    if (failed) failed(result);
}

void MacAppCoordinator::enablePreLoginUnlock() {
    runPreLoginAction(true);
}

void MacAppCoordinator::disablePreLoginUnlock() {
    runPreLoginAction(false);
}

void MacAppCoordinator::runPreLoginAction(bool enabling) {
    assertMainThread();
    if (s_.preLoginBusy()) return;
    s_.preLoginBusy.set(true);
    s_.preLoginError.set(std::nullopt);
    onMain([enabling](MacAppCoordinator& c) {
        WeakSelf weak = c.self_;
        auto actor = c.environment_.mainActor;
        ServiceActionDone done = [weak, actor, enabling](ServiceActionResult result) {
            onMain(weak, actor, [result, enabling](MacAppCoordinator& c) {
                // The user's own cancellation is not an error to show.
                if (!result.ok && result.message != "cancelled" && result.error) c.s_.preLoginError.set(result);
                c.refreshSystemStatus();
                if (enabling) c.refreshPreLoginStatus(true, true);
                c.s_.preLoginBusy.set(false);
            });
        };
        if (enabling) {
            c.preLoginService_->enablePreLoginUnlock(c.deviceStore_, c.loginItemService_, std::move(done));
        } else {
            c.preLoginService_->disablePreLoginUnlock(c.loginItemService_, std::move(done));
        }
    });
}

void MacAppCoordinator::revealStateDirectory() {
    assertMainThread();
    // Absolute, so that no folder name is ever read as an option of the opener.
    std::error_code error;
    auto folder = std::filesystem::absolute(stateDirURL_, error);
    if (error) folder = stateDirURL_;
    if (environment_.openFolder) return environment_.openFolder(folder);
    platform::launchDetached({"xdg-open", folder.string()});
}

void MacAppCoordinator::requestFolderAccess() {
    setAllowRemoteFileBrowsing(true);
}

}  // namespace tavlin
