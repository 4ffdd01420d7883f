#pragma once

// What the coordinator needs of the services beyond what the network server uses. Services that
// later parts of the program make are reached only through these interfaces; their stand-ins
// (unavailable_services.h) report that they are unavailable.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/services/front_app_monitor.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "TavlinMac/services/wireless_camera_service.h"
#include "TavlinMac/services/wireless_mic_service.h"
#include "TavlinMac/services/wireless_speaker_service.h"

namespace tavlin {

// The outcome of a service action: ok, a machine word and a text for the user. The desktop shows a
// failure by its word, in the language chosen there; `detail` is what that text names besides (an exit
// status, a file, the system's reason).
struct ServiceActionResult {
    bool ok = false;
    std::string message;
    std::optional<std::string> error;
    std::optional<std::string> detail = std::nullopt;
    // A finer word for the desktop where `message` keeps the one a phone already knows: a camera
    // activation answers "failed" to a phone, and the desktop tells a dismissed password window
    // ("cancelled") from a refused one.
    std::optional<std::string> reason = std::nullopt;

    // The word the desktop shows the failure by.
    const std::string& shownWord() const { return reason ? *reason : message; }

    bool operator==(const ServiceActionResult&) const = default;
};

// The word every stand-in answers with.
inline constexpr const char* unavailableWord = "unavailable";

// Receives the outcome of a long-running action, on any thread.
using ServiceActionDone = std::function<void(ServiceActionResult)>;

// The answer of a service that cannot act here.
inline void answerUnavailable(const ServiceActionDone& done) {
    if (done) done({false, unavailableWord, std::nullopt});
}

class DeviceStore;
class LoginItemService;

// The microphone bridge's state reports and its full stop.
class MicBridge : public WirelessMicService {
  public:
    virtual void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) = 0;
    virtual void setOnMicDemandChanged(std::function<void(bool)> callback) = 0;
    // Standby, Siri mode and demand off, the previous default input restored.
    virtual void stop(bool restoreInput) = 0;
    // The virtual microphone becomes the default input and plays whenever an application records.
    virtual ServiceActionResult enableStandby() { return {false, unavailableWord, std::nullopt}; }
    // Prepares the virtual microphone for the voice assistant for a few seconds.
    virtual ServiceActionResult startSiriMic() { return {false, unavailableWord, std::nullopt}; }
    // Installs the virtual microphone the program carries, or removes it.
    virtual void installEmbeddedDriver(ServiceActionDone done) { answerUnavailable(done); }
    virtual void uninstallDriver(ServiceActionDone done) { answerUnavailable(done); }
};

// The camera bridge's state reports and the extension's activation.
class CameraBridge : public WirelessCameraService {
  public:
    virtual void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) = 0;
    virtual void setOnCamDemandChanged(std::function<void(bool)> callback) = 0;
    virtual void setOnPresentSetupGuide(std::function<void()> callback) = 0;
    // Activates the bundled camera when it is missing; returns at once.
    virtual void activateBundledExtensionIfNeeded() = 0;
    // Installs the virtual camera (replacing an installed one when asked), or removes it.
    virtual void activateExtension(bool forceReplace, ServiceActionDone done) {
        (void)forceReplace;
        answerUnavailable(done);
    }
    virtual void deactivateExtension(ServiceActionDone done) { answerUnavailable(done); }
    // Told (on any thread) how every activation that went as far as asking the system ended, whoever
    // asked for it: a caller that heard "needs_approval" hears the end only here.
    virtual void setOnActivationEnded(std::function<void(const ServiceActionResult&)> callback) {
        (void)callback;
    }
    // Arms auto-wake: demand is reported to the phone from now on ("standby" or "demanding").
    virtual ServiceActionResult enableStandby() { return {false, unavailableWord, std::nullopt}; }
    // The user's lasting opt-out of auto-wake (true also ends the current session), or its end.
    virtual ServiceActionResult setUserDisabled(bool disabled) {
        (void)disabled;
        return {false, unavailableWord, std::nullopt};
    }
    // Stops feeding the current demand: the phone hears false and the stream ends.
    virtual void pauseForCurrentDemand() {}
    // The virtual camera is present (by its identifier or its name).
    virtual bool isDevicePresent() { return false; }
    // Shows the camera's setup guide when asked to.
    virtual void openExtensionSettings(bool presentGuide) { (void)presentGuide; }
};

// The speaker bridge's state as the pages show it.
class SpeakerBridge : public WirelessSpeakerService {
  public:
    StatusSnapshot statusSnapshot() override = 0;
    virtual void setOnStateChange(std::function<void(const StatusSnapshot&)> callback) = 0;
};

// Readiness of the unlock at the login window.
struct PreLoginStatus {
    bool fileVaultEnabled = false;
    bool fileVaultKnown = false;
    bool preLoginPlistInstalled = false;
    bool loginItemEnabled = false;
    bool sharedMirrorReady = false;
    bool inputMonitoringGranted = false;
    bool isInstalledInApplications = false;
    // Another user of the computer has the agent on: the shared files stay for them whatever this
    // user does, so without this user's own mirror they are not a half install.
    bool otherUsersEnrolled = false;
    // The computer's display manager is not LightDM, whose login screen is the only one the agent
    // serves, or there is none; `displayManager` names the unit found (empty for none).
    bool unsupportedDisplayManager = false;
    std::string displayManager;

    // The agent is in place and has the user's devices to serve.
    bool isAgentInstalled() const { return preLoginPlistInstalled && sharedMirrorReady; }

    bool operator==(const PreLoginStatus&) const = default;
};

class PreLoginService {
  public:
    virtual ~PreLoginService() = default;
    // From cached state and quick local checks; no waiting.
    virtual PreLoginStatus currentStatus(bool loginItemEnabled) = 0;
    // Re-reads the disk-encryption state in the background; `done` gets the status on any thread.
    virtual void refreshFileVaultStatus(bool loginItemEnabled, bool force,
                                        std::function<void(PreLoginStatus)> done) = 0;
    virtual void setOnStatusChange(std::function<void(const PreLoginStatus&)> callback) = 0;
    // Installs the login-window agent (switching launch at login on through `loginItems`), or removes it.
    // The result's message is a machine word; "cancelled" when the user declined the administrator prompt.
    virtual void enablePreLoginUnlock(std::shared_ptr<DeviceStore> deviceStore,
                                      std::shared_ptr<LoginItemService> loginItems, ServiceActionDone done) {
        (void)deviceStore;
        (void)loginItems;
        answerUnavailable(done);
    }
    virtual void disablePreLoginUnlock(std::shared_ptr<LoginItemService> loginItems, ServiceActionDone done) {
        (void)loginItems;
        answerUnavailable(done);
    }
};

// Launch at login. status(): 0 not registered, 1 enabled, 2 requires approval, 3 not found.
class LoginItemService {
  public:
    virtual ~LoginItemService() = default;
    virtual int status() = 0;
    // None on success, else the failure: its word, its text and the system's reason as detail.
    virtual std::optional<ServiceActionResult> setEnabledReturningFailure(bool enabled) = 0;
    // None on success, else the failure's text.
    std::optional<std::string> setEnabledReturningMessage(bool enabled) {
        auto failure = setEnabledReturningFailure(enabled);
        if (!failure) return std::nullopt;
        return failure->error.value_or(failure->message);
    }
};

// The frontmost application, watched while the service runs.
class FrontAppWatcher : public FrontAppMonitor {
  public:
    using ChangeHandler = std::function<void(const FrontAppSnapshot&)>;
    // Stores the handler and begins watching.
    virtual void start(ChangeHandler handler) = 0;
    // Stops watching and drops the handler.
    virtual void stop() = 0;
    // Asks the system afresh.
    virtual FrontAppSnapshot refreshSnapshot() = 0;
};

// The input engine's reports to the coordinator.
class EngineEvents {
  public:
    virtual ~EngineEvents() = default;
    virtual void setOnWindowRailSwitched(std::function<void(std::optional<FrontAppSnapshot>)> callback) = 0;
    virtual void setOnSessionSecurityChanged(std::function<void(const SessionSecurityState&)> callback) = 0;
    virtual void frontAppDidChange(int32_t pid, const std::string& windowTitle) = 0;
};

// Permission queries (no prompts).
class PermissionProbe {
  public:
    virtual ~PermissionProbe() = default;
    virtual bool accessibilityTrusted() = 0;
    virtual bool screenRecordingGranted() = 0;
};

}  // namespace tavlin
