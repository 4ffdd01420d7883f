#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/services/engine_types.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "kit/models_display.h"
#include "kit/wire_enums.h"

namespace tavlin {

class DisplayBrightnessService;
class FrontAppMonitor;
class WirelessMicService;

// The error word of an action this host cannot carry out (yet).
inline constexpr std::string_view unsupportedActionError = "unsupported";
// The error word of an action whose service is missing or gave up this time.
inline constexpr std::string_view unavailableActionError = "unavailable";

// What the phone is told about an action of the engine or a media bridge: whether it happened, a
// machine word for what was done, and why it failed.
struct SystemActionOutcome {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> error;

    static SystemActionOutcome unsupported() {
        return {false, std::nullopt, std::string(unsupportedActionError)};
    }
    bool operator==(const SystemActionOutcome&) const = default;
};

// The start of a window grab as the phone is told about it.
struct WindowGrabOutcome {
    bool ok = false;
    bool movable = false;
    bool resizable = false;
    double width = 0;
    double height = 0;
    std::optional<std::string> errorCode;
    double screenWidth = 0;
    double screenHeight = 0;
    bool indicatesFullscreen = false;
};

// The input engine as the command words drive it. Calls return once the work is queued unless noted.
class CommandEngine {
  public:
    virtual ~CommandEngine() = default;

    virtual SessionSecurityState sessionSecurityState() = 0;
    // A relative move with no frame time; a finite positive gain replaces the acceleration curve.
    virtual void moveRelative(std::optional<double> gain, int samples, double dx, double dy) = 0;
    virtual void gotoXY(bool emitMove, double x, double y) = 0;
    // Plain wheel deltas without scroll or momentum phases.
    virtual void scroll(double dx, double dy) = 0;
    virtual void mediaScrub(CVMediaScrubPhase phase, double deltaX, double precision) = 0;
    virtual void zoom(int steps) = 0;
    virtual void click(EngineMouseButton button, int count, std::optional<int> clickState) = 0;
    virtual void buttonDown(EngineMouseButton button) = 0;
    virtual void buttonUp(EngineMouseButton button) = 0;
    virtual void keyCombo(const std::string& spec, int repeatCount) = 0;
    // Returns once every event was posted.
    virtual void keyComboSync(const std::string& spec, int repeatCount) = 0;
    // Command-V, returning once it was posted; false when no event can be posted.
    virtual bool paste() = 0;
    virtual void typeText(const std::string& text) = 0;
    virtual void typeDelta(int backspaces, const std::string& text, bool pressReturn) = 0;
    // The same for the signed request of the phone `senderID`, so its removal stops what it typed.
    virtual void typeText(const std::string& text, const std::string& senderID) {
        (void)senderID;
        typeText(text);
    }
    virtual void typeDelta(int backspaces, const std::string& text, bool pressReturn,
                           const std::string& senderID) {
        (void)senderID;
        typeDelta(backspaces, text, pressReturn);
    }
    virtual void releaseAll() = 0;
    // Waits for the pointer lane.
    virtual ShakeResult shakeCursor() = 0;
    // The answer arrives on any thread.
    virtual void editableAt(bool useCache, std::function<void(EditableCheckResult)> completion) = 0;
};

// Window control, tiling, spaces, application switching and the system's own panels. Each call
// returns when the action has finished (or, for the space, switch and drag calls, been queued).
class SystemInterfaceActions {
  public:
    virtual ~SystemInterfaceActions() = default;

    virtual SystemActionOutcome missionControl() = 0;
    virtual SystemActionOutcome appExpose() = 0;
    virtual SystemActionOutcome showDesktop() = 0;
    virtual SystemActionOutcome openApps() = 0;
    // The state after the toggle; nothing when it failed.
    virtual std::optional<bool> toggleStageManager() = 0;
    virtual SystemActionOutcome controlCenter() = 0;
    virtual SystemActionOutcome notificationCenterShow() = 0;
    // The message is "siri-closed" when it closed the voice assistant.
    virtual SystemActionOutcome notificationCenterHide() = 0;
    virtual SystemActionOutcome openSiri() = 0;
    virtual SystemActionOutcome switchSpace(int direction, int steps) = 0;
    virtual SystemActionOutcome appSwitch(int direction) = 0;
    virtual SystemActionOutcome windowTile(const std::string& mode) = 0;
    virtual SystemActionOutcome windowControl(WindowControlAction action) = 0;
    virtual SystemActionOutcome closeAllVisibleWindows() = 0;
    virtual WindowGrabOutcome winBegin() = 0;
    virtual SystemActionOutcome winDrag(double dx, double dy, double scale) = 0;
    virtual SystemActionOutcome winResize(double dw, double dh) = 0;
    virtual SystemActionOutcome winEnd() = 0;
    // 0 to 3; nothing when unknown.
    virtual std::optional<int> missionControlOverlayState() = 0;
};

// The stand-in until window control, spaces and the system panels are built: every action answers
// "unsupported", the overlay state is unknown. Implementations of some of the actions derive from it.
class UnsupportedSystemInterface : public SystemInterfaceActions {
  public:
    SystemActionOutcome missionControl() override;
    SystemActionOutcome appExpose() override;
    SystemActionOutcome showDesktop() override;
    SystemActionOutcome openApps() override;
    std::optional<bool> toggleStageManager() override;
    SystemActionOutcome controlCenter() override;
    SystemActionOutcome notificationCenterShow() override;
    SystemActionOutcome notificationCenterHide() override;
    SystemActionOutcome openSiri() override;
    SystemActionOutcome switchSpace(int direction, int steps) override;
    SystemActionOutcome appSwitch(int direction) override;
    SystemActionOutcome windowTile(const std::string& mode) override;
    SystemActionOutcome windowControl(WindowControlAction action) override;
    SystemActionOutcome closeAllVisibleWindows() override;
    WindowGrabOutcome winBegin() override;
    SystemActionOutcome winDrag(double dx, double dy, double scale) override;
    SystemActionOutcome winResize(double dw, double dh) override;
    SystemActionOutcome winEnd() override;
    std::optional<int> missionControlOverlayState() override;
};

using BridgeResult = SystemActionOutcome;

// The actions of the microphone and camera bridges that the phone can ask for.
class MediaBridgeControl {
  public:
    virtual ~MediaBridgeControl() = default;

    virtual BridgeResult micEnableStandby() = 0;
    virtual BridgeResult micStop() = 0;
    // `ok` when the driver is loaded and current, `message` its status word.
    virtual BridgeResult micStatus() = 0;
    virtual BridgeResult micInstall() = 0;
    virtual BridgeResult micStartSiri() = 0;
    virtual void micEndSiriIfIdle() = 0;
    virtual bool micDriverNeedsUpdate() = 0;
    virtual BridgeResult camEnableStandby() = 0;
    virtual BridgeResult camSetUserDisabled() = 0;
    virtual BridgeResult camPauseForCurrentDemand() = 0;
    // `ok` when the extension is loaded, `message` its status word.
    virtual BridgeResult camStatus() = 0;
    virtual BridgeResult camInstall() = 0;
};

// The outcome of a power, launch or display call: success or the reason.
struct HostCallResult {
    bool ok = false;
    std::optional<std::string> error;
};

enum class PowerActionKind : uint8_t { lock, sleep };

// Calls into services that are wired by the program; an empty one answers "unsupported".
struct HostHooks {
    std::function<HostCallResult(PowerActionKind)> performPower;
    std::function<SystemVolumeResult()> toggleMute;
    std::function<HostCallResult(const std::string& app)> launchApp;
    // The display list after the change, and whether it was made.
    std::function<std::pair<HostCallResult, std::vector<ScreenInfo>>(uint32_t displayID)> setMainDisplay;
    // Main display first, then by left edge.
    std::function<std::vector<ScreenInfo>()> activeDisplays;
    std::function<void()> invalidateDisplayCache;
    // The brightness (0 to 1) of the display under the pointer and whether its hardware is driven.
    std::function<std::pair<double, bool>()> currentBrightness;
    std::function<void()> startSiriMonitor;
    std::function<void(bool broadcast)> stopSiriMonitor;
    std::function<void()> restartSiriMonitor;
};

// Everything the command route, the system-action runner and the control routes call.
struct CommandContext {
    std::shared_ptr<CommandEngine> engine;
    std::shared_ptr<SystemInterfaceActions> systemInterface;
    std::shared_ptr<MediaBridgeControl> bridges;
    std::shared_ptr<SystemAudioPowerService> audio;
    std::shared_ptr<DisplayBrightnessService> brightness;
    std::shared_ptr<FrontAppMonitor> frontApp;
    HostHooks hooks;
};

std::shared_ptr<SystemInterfaceActions> makeUnsupportedSystemInterface();
// Mission Control, the desktop, the launcher, Stage Manager, the panels, Siri, spaces and application
// switching go to `system`; tiling, window control, close-all and the window grab to `windows`. An
// empty one is the stand-in.
std::shared_ptr<SystemInterfaceActions> makeSplitSystemInterface(std::shared_ptr<SystemInterfaceActions> system,
                                                                 std::shared_ptr<SystemInterfaceActions> windows);
// The bridges' actions: the microphone's come from `mic` (its status and Siri release from any
// microphone service, the rest from a microphone bridge); the camera's answer "unsupported".
std::shared_ptr<MediaBridgeControl> makeStandInMediaBridges(std::shared_ptr<WirelessMicService> mic);

}  // namespace tavlin
