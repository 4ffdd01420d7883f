#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/state/published_pipeline.h"

namespace tavlin {

// What the first-run flow shows of the computer and the service: permissions, paired devices,
// network readiness, launch at login, the microphone and camera bridges and the login-window agent.
// Copied once at creation, then each fact follows its coordinator value with repeats dropped. The
// bridges' and the agent's facts are assigned on every delivered change; the others only when they
// differ, so a view is told of them only on a real change. It acts on nothing: the flow calls the
// coordinator itself. The subscriptions end with the model. Main thread.
class OnboardingModel final {
  public:
    // The device count and the name the flow greets: the first online device's, else the first one's.
    using DeviceSummary = std::pair<int, std::optional<std::string>>;
    // Whether any address is listed, and whether one is on a phone's USB network.
    using NetworkReadiness = std::pair<bool, bool>;

    explicit OnboardingModel(const MacAppCoordinator& coordinator);
    OnboardingModel(const OnboardingModel&) = delete;
    OnboardingModel& operator=(const OnboardingModel&) = delete;

    static DeviceSummary deviceSummary(const std::vector<MacPairedDevice>& devices);
    static NetworkReadiness networkReadiness(const std::vector<NetworkInterfaceInfo>& interfaces);
    static std::optional<std::string> unsupportedManager(const PreLoginStatus& status);

    Published<bool> axTrusted;
    Published<bool> screenRecordingGranted;
    Published<int> deviceCount;
    Published<std::optional<std::string>> latestDeviceName;
    Published<bool> loginItemEnabled;
    Published<bool> hasLANNetwork;
    Published<bool> hasUSBNetwork;
    Published<bool> wirelessMicInstalled;
    Published<bool> wirelessMicBusy;
    Published<bool> wirelessCameraInstalled;
    Published<bool> wirelessCameraNeedsApproval;
    Published<bool> wirelessCameraBusy;
    Published<bool> preLoginEnabled;
    // The program file was replaced since the start: turning the agent on needs a restart first.
    Published<bool> preLoginNeedsRestart;
    Published<bool> preLoginBusy;
    // Set where the display manager is not LightDM: the unit found, empty when there is none.
    Published<std::optional<std::string>> preLoginUnsupportedManager;
    // Whether the phone may browse the user's folders. There is no folder prompt here, so this is the
    // coordinator's remote file browsing setting, never a guess of the flow's.
    Published<bool> foldersAuthorized;

  private:
    // Follows `source` with repeats dropped, assigning every delivery, or only one that differs.
    void follow(Published<bool>& field, const Published<bool>& source, bool onlyChanges);

    // Last, so the subscriptions end before the facts they write.
    std::vector<Subscription> cancellables_;
};

}  // namespace tavlin
