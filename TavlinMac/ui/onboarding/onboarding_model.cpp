#include "TavlinMac/ui/onboarding/onboarding_model.h"

#include "TavlinMac/ui/state/ui_state_slices.h"

namespace tavlin {

OnboardingModel::DeviceSummary OnboardingModel::deviceSummary(const std::vector<MacPairedDevice>& devices) {
    std::optional<std::string> name;
    if (const MacPairedDevice* online = firstOnlineDevice(devices))
        name = online->name;
    else if (!devices.empty())
        name = devices.front().name;
    return {static_cast<int>(devices.size()), std::move(name)};
}

OnboardingModel::NetworkReadiness OnboardingModel::networkReadiness(
    const std::vector<NetworkInterfaceInfo>& interfaces) {
    bool usb = false;
    for (const NetworkInterfaceInfo& info : interfaces) {
        if (info.isUSB) {
            usb = true;
            break;
        }
    }
    return {!interfaces.empty(), usb};
}

void OnboardingModel::follow(Published<bool>& field, const Published<bool>& source, bool onlyChanges) {
    cancellables_.emplace_back(followChanges(
        source, [&field, onlyChanges](bool value) {
            if (onlyChanges)
                field.setIfChanged(value);
            else
                field.set(value);
        }));
}

std::optional<std::string> OnboardingModel::unsupportedManager(const PreLoginStatus& status) {
    if (!status.unsupportedDisplayManager) return std::nullopt;
    return status.displayManager;
}

OnboardingModel::OnboardingModel(const MacAppCoordinator& coordinator) {
    const auto& s = coordinator.state();
    const DeviceSummary devices = deviceSummary(s.devices());
    const NetworkReadiness network = networkReadiness(s.interfaces());
    axTrusted.set(s.axTrusted());
    screenRecordingGranted.set(s.screenRecordingGranted());
    deviceCount.set(devices.first);
    latestDeviceName.set(devices.second);
    loginItemEnabled.set(s.loginItemEnabled());
    hasLANNetwork.set(network.first);
    hasUSBNetwork.set(network.second);
    wirelessMicInstalled.set(s.wirelessMicDriverInstalled());
    wirelessMicBusy.set(s.wirelessMicBusy());
    wirelessCameraInstalled.set(s.wirelessCameraInstalled());
    wirelessCameraNeedsApproval.set(s.wirelessCameraNeedsApproval());
    wirelessCameraBusy.set(s.wirelessCameraBusy());
    preLoginEnabled.set(s.preLoginStatus().isAgentInstalled());
    preLoginNeedsRestart.set(!s.preLoginStatus().isInstalledInApplications);
    preLoginBusy.set(s.preLoginBusy());
    preLoginUnsupportedManager.set(unsupportedManager(s.preLoginStatus()));
    foldersAuthorized.set(s.allowRemoteFileBrowsing());

    // The work in progress and its outcome: every delivered change is assigned.
    follow(wirelessMicInstalled, s.wirelessMicDriverInstalled, false);
    follow(wirelessMicBusy, s.wirelessMicBusy, false);
    follow(wirelessCameraInstalled, s.wirelessCameraInstalled, false);
    follow(wirelessCameraNeedsApproval, s.wirelessCameraNeedsApproval, false);
    follow(wirelessCameraBusy, s.wirelessCameraBusy, false);
    cancellables_.emplace_back(followDistinct(
        s.preLoginStatus, [](const PreLoginStatus& status) { return status.isAgentInstalled(); },
                                              [this](bool installed) { preLoginEnabled.set(installed); }));
    cancellables_.emplace_back(followDistinct(
        s.preLoginStatus, [](const PreLoginStatus& status) { return !status.isInstalledInApplications; },
        [this](bool needed) { preLoginNeedsRestart.set(needed); }));
    follow(preLoginBusy, s.preLoginBusy, false);
    cancellables_.emplace_back(followDistinct(s.preLoginStatus, &OnboardingModel::unsupportedManager,
                                              [this](const std::optional<std::string>& manager) {
                                                  preLoginUnsupportedManager.setIfChanged(manager);
                                              }));

    // The rest only when it differs from what the model holds.
    follow(axTrusted, s.axTrusted, true);
    follow(screenRecordingGranted, s.screenRecordingGranted, true);
    cancellables_.emplace_back(followDistinct(s.devices, &OnboardingModel::deviceSummary,
                                              [this](const DeviceSummary& summary) {
                                                  deviceCount.setIfChanged(summary.first);
                                                  latestDeviceName.setIfChanged(summary.second);
                                              }));
    follow(loginItemEnabled, s.loginItemEnabled, true);
    cancellables_.emplace_back(followDistinct(s.interfaces, &OnboardingModel::networkReadiness,
                                              [this](const NetworkReadiness& readiness) {
                                                  hasLANNetwork.setIfChanged(readiness.first);
                                                  hasUSBNetwork.setIfChanged(readiness.second);
                                              }));
    follow(foldersAuthorized, s.allowRemoteFileBrowsing, true);
}

}  // namespace tavlin
