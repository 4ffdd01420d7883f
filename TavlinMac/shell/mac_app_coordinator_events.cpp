// The services' reports: what goes to the phones at once, on the reporting thread, and what is
// published on the main thread; and the summary the menu-bar icon and the pages show.
#include "TavlinMac/shell/mac_app_coordinator.h"

namespace tavlin {

std::string transportWord(CVTransportKind kind) {
    switch (kind) {
        case CVTransportKind::usb:
            return "USB 直连";
        case CVTransportKind::awdl:
            return "AWDL 直连";
        case CVTransportKind::lan:
            return "局域网 Wi-Fi";
        case CVTransportKind::relay:
            return "远程隧道";
    }
    return "局域网 Wi-Fi";
}

void MacAppCoordinator::registerWirelessCallbacks() {
    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    auto server = networkServer_;
    environment_.mic->setOnStateChange(
        [weak, actor, server](const WirelessMicService::StatusSnapshot& status) {
            if (weak.lock()) server->broadcastMicState(status);
            onMain(weak, actor, [status](MacAppCoordinator& c) { c.applyMicStatus(status); });
        });
    environment_.mic->setOnMicDemandChanged([weak, server](bool active) {
        if (weak.lock()) server->broadcastMicDemand(active);
    });
    environment_.camera->setOnStateChange(
        [weak, actor, server](const WirelessCameraService::StatusSnapshot& status) {
            if (weak.lock()) server->broadcastCameraState(status);
            onMain(weak, actor, [status](MacAppCoordinator& c) { c.applyCameraStatus(status, true); });
        });
    environment_.camera->setOnCamDemandChanged([weak, server](bool active) {
        if (weak.lock()) server->broadcastCameraDemand(active);
    });
    environment_.speaker->setOnStateChange([weak, actor](const SpeakerBridge::StatusSnapshot& status) {
        onMain(weak, actor, [status](MacAppCoordinator& c) { c.applySpeakerStatus(status); });
    });
    auto guide = environment_.showCameraSetupGuide;
    environment_.camera->setOnPresentSetupGuide([actor, guide] {
        if (guide) actor->post(guide);
    });
    environment_.camera->setOnActivationEnded([weak, actor](const ServiceActionResult& result) {
        onMain(weak, actor, [result](MacAppCoordinator& c) { c.handleCameraActivationEnded(result); });
    });
}

void MacAppCoordinator::installServiceCallbacks() {
    WeakSelf weak = self_;
    auto actor = environment_.mainActor;
    deviceStore_->setChangeCallback(
        [weak, actor] { onMain(weak, actor, [](MacAppCoordinator& c) { c.handleDeviceStoreChange(); }); });
    networkServer_->setOnActivity([weak, actor](const ServerActivityEvent& event) {
        onMain(weak, actor, [event](MacAppCoordinator& c) { c.handleServerActivity(event); });
    });
    networkServer_->setOnSensitiveActivity([weak, actor](RemoteSensitiveActivityKind kind) {
        onMain(weak, actor, [kind](MacAppCoordinator& c) { c.markSensitiveActivity(kind); });
    });
    if (environment_.session) {
        wakeObserver_ = environment_.session->addWakeObserver(
            [weak, actor] { onMain(weak, actor, [](MacAppCoordinator& c) { c.handleWake(); }); });
    }
}

void MacAppCoordinator::applyMicStatus(const WirelessMicService::StatusSnapshot& status) {
    s_.wirelessMicDriverInstalled.setIfChanged(status.driverLoaded);
    s_.wirelessMicDriverNeedsUpdate.setIfChanged(status.driverNeedsUpdate);
    s_.wirelessMicActive.setIfChanged(status.isStandbyEnabled || status.isDemandingAudio);
}

void MacAppCoordinator::applyCameraStatus(const WirelessCameraService::StatusSnapshot& status,
                                          bool withUserFields) {
    s_.wirelessCameraInstalled.setIfChanged(status.extensionLoaded);
    s_.wirelessCameraNeedsApproval.setIfChanged(status.needsUserApproval);
    s_.wirelessCameraActive.setIfChanged(status.isStandbyEnabled || status.isDemandingVideo ||
                                         status.isStreamingVideo);
    s_.wirelessCameraStreaming.setIfChanged(status.isStreamingVideo);
    if (!withUserFields) return;
    s_.wirelessCameraUserDisabled.setIfChanged(status.isUserDisabled);
    s_.wirelessCameraFPS.setIfChanged(status.fps);
}

void MacAppCoordinator::applySpeakerStatus(const SpeakerBridge::StatusSnapshot& status) {
    s_.wirelessSpeakerActive.setIfChanged(status.active);
    s_.wirelessSpeakerMutedHost.setIfChanged(status.muteHost);
    s_.wirelessSpeakerPermissionRequired.setIfChanged(status.permissionRequired);
}

void MacAppCoordinator::handleDeviceStoreChange() {
    refreshDevices();
    // A phone has just paired with the shown code: replace it at once.
    const auto token = deviceStore_->activePairingToken();
    if (token && token->used) regeneratePairingToken();
}

void MacAppCoordinator::handleServerActivity(const ServerActivityEvent& event) {
    const double at = now();
    lastActivityAt_ = at;
    const bool same = s_.activeTransport() && *s_.activeTransport() == event.transport;
    if (same && at - lastActivityUIUpdateAt_ < activityThrottle) return;
    lastActivityUIUpdateAt_ = at;
    if (!same) s_.activeTransport.set(event.transport);
    if (event.latencyMs) {
        const auto& current = s_.lastLatencyMs();
        if (!current || std::abs(*current - *event.latencyMs) >= 2) s_.lastLatencyMs.set(event.latencyMs);
    }
    updateStatusSummary();
}

void MacAppCoordinator::updateStatusSummary() {
    const MacPairedDevice* online = nullptr;
    for (const auto& device : s_.devices()) {
        if (device.isOnline) {
            online = &device;
            break;
        }
    }
    MenuBarState state = MenuBarState::normal;
    if (!s_.axTrusted() || !s_.isRunning()) {
        state = MenuBarState::warning;
    } else if (s_.activeTransport() || online) {
        state = MenuBarState::connected;
    }
    s_.menuBarState.setIfChanged(state);

    std::string text;
    if (!s_.axTrusted()) {
        text = "需要辅助功能权限";
    } else if (!s_.isRunning()) {
        text = "服务已暂停";
    } else if (!s_.activeTransport()) {
        text = online ? "已连接 " + online->name : waitingText;
    } else {
        text = "已通过 " + transportWord(*s_.activeTransport()) + " 连接";
        if (s_.lastLatencyMs()) text += " · " + std::to_string(*s_.lastLatencyMs()) + "ms";
    }
    s_.activeConnectionSummary.setIfChanged(text);
}

}  // namespace tavlin
