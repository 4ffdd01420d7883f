#pragma once

// The one owner of the program's long-lived services. It builds them in a fixed order, starts and
// stops the network server, keeps the pairing code fresh, follows the services' reports and
// mirrors their state into published properties for the user interface. Main thread only; service
// callbacks hop to the main thread before they touch any state.

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/shell/coordinator_server.h"
#include "TavlinMac/shell/published.h"
#include "TavlinMac/shell/relaunch.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_interfaces.h"
#include "base/clock.h"
#include "base/main_actor.h"
#include "platform/session.h"
#include "platform/user_defaults.h"

namespace tavlin {

// What the menu-bar icon draws.
enum class MenuBarState { normal, connected, warning };

// Builds the coordinator's own services, in the order the coordinator asks for them.
class CoordinatorServiceFactory {
  public:
    struct Engine {
        std::shared_ptr<InjectionEngineInterface> engine;
        std::shared_ptr<EngineEvents> events;
    };
    // Everything the network server is handed.
    struct ServerParts {
        std::shared_ptr<DeviceStore> deviceStore;
        std::shared_ptr<InjectionEngineInterface> injectionEngine;
        std::shared_ptr<ClipboardService> clipboardService;
        std::shared_ptr<ScreenCaptureService> screenCaptureService;
        std::shared_ptr<AppCatalogService> appCatalogService;
        std::shared_ptr<FrontAppWatcher> frontAppMonitor;
        std::shared_ptr<MacMediaService> macMediaService;
        std::shared_ptr<MacFileService> macFileService;
    };

    virtual ~CoordinatorServiceFactory() = default;
    // No directory: the store's own default.
    virtual std::shared_ptr<DeviceStore> makeDeviceStore(
        const std::optional<std::filesystem::path>& stateDir) = 0;
    virtual std::shared_ptr<ClipboardService> makeClipboardService() = 0;
    virtual std::shared_ptr<ScreenCaptureService> makeScreenCaptureService(
        const std::filesystem::path& shotsDir, std::shared_ptr<ClipboardService> clipboard) = 0;
    virtual std::shared_ptr<MacMediaService> makeMacMediaService() = 0;
    virtual std::shared_ptr<MacFileService> makeMacFileService() = 0;
    virtual std::shared_ptr<AppCatalogService> makeAppCatalogService(
        const std::filesystem::path& cacheRoot) = 0;
    virtual std::shared_ptr<FrontAppWatcher> makeFrontAppMonitor() = 0;
    virtual Engine makeInjectionEngine(bool preLogin) = 0;
    virtual std::shared_ptr<LoginItemService> makeLoginItemService() = 0;
    virtual std::shared_ptr<CoordinatorServer> makeNetworkServer(const ServerParts& parts) = 0;
};

// The process's single instances and platform queries the coordinator uses.
struct CoordinatorEnvironment {
    std::shared_ptr<MainActor> mainActor;
    std::shared_ptr<Clock> clock;  // the system clock when empty
    // Tells of wakes from sleep, after which the pairing code's renewal is armed again. Without one
    // the housekeeping step notices a sleep, up to one step late.
    std::shared_ptr<Session> session;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<MicBridge> mic;
    std::shared_ptr<CameraBridge> camera;
    std::shared_ptr<SpeakerBridge> speaker;
    std::shared_ptr<PreLoginService> preLogin;
    std::shared_ptr<PermissionProbe> permissions;
    std::function<std::vector<NetworkInterfaceInfo>()> interfaces;  // the enumerator's when empty
    std::function<std::string()> computerName;
    std::function<void()> showCameraSetupGuide;
    // Says in the camera's setup guide, when it is open, that an activation failed and why; false when
    // the guide is not open, so the failure is for the page to show.
    std::function<bool(const ServiceActionResult&)> showCameraActivationFailure;
    // The process arguments (the engine runs restricted under "--prelogin-agent").
    std::vector<std::string> arguments;
    // Starts a new instance of the program; relaunching reports an error without one.
    std::shared_ptr<Relauncher> relauncher;
    // Asks the program to quit the normal way (the delegate stops the coordinator).
    std::function<void()> terminate;
    // Shows a folder in the file browser; the desktop's opener (xdg-open) when empty.
    std::function<void(const std::filesystem::path&)> openFolder;
    // Ends the administrator prompts still open (never a script already running as root), so the work
    // queues waiting on them end at once when the program quits. Does not block.
    std::function<void()> endPrivilegedPrompts;
};

class MacAppCoordinator {
  public:
    static constexpr const char* preferredPortKey = "TLPreferredTCPPortV1";
    static constexpr const char* capturePreferenceKey = "CVScreenCapturePreferenceV2";
    static constexpr const char* allowScreenshotsKey = "TLAllowRemoteScreenshots";
    static constexpr const char* allowFileBrowsingKey = "TLAllowRemoteFileBrowsing";
    static constexpr const char* waitingText = "等待连接";
    static constexpr double pairTTL = 300;
    static constexpr double housekeepingInterval = 5;
    static constexpr double idleTransportAfter = 20;
    static constexpr double activityThrottle = 1.5;
    static constexpr double sensitiveActivityHold = 6;
    static constexpr int startAttempts = 15;
    static constexpr int startRetryDelayMs = 150;
    static constexpr double relaunchQuitDelay = 0.15;
    // More time since boot than monotonic time since the renewal was armed: the machine slept.
    static constexpr double sleptAtLeast = 0.5;

    // The published state, readable and observable by everyone; only the coordinator writes it
    // (the pages go through the setters below).
    struct PublishedState {
        explicit PublishedState(const std::function<void()>& changed);
        Published<bool> isRunning;
        Published<int> tcpPort;
        Published<int> udpPort;
        Published<int> preferredPort;
        Published<std::vector<NetworkInterfaceInfo>> interfaces;
        Published<std::optional<std::string>> selectedIP;
        Published<std::optional<std::string>> pairURI;
        Published<std::optional<double>> pairExpiresAt;  // Unix seconds
        Published<std::vector<MacPairedDevice>> devices;
        Published<bool> axTrusted;
        Published<bool> screenRecordingGranted;
        Published<bool> wirelessMicDriverInstalled;
        Published<bool> wirelessMicDriverNeedsUpdate;
        Published<bool> wirelessMicActive;
        Published<bool> wirelessMicBusy;
        Published<bool> wirelessCameraInstalled;
        Published<bool> wirelessCameraNeedsApproval;
        Published<bool> wirelessCameraActive;
        Published<bool> wirelessCameraStreaming;
        Published<bool> wirelessCameraUserDisabled;
        Published<int> wirelessCameraFPS;
        Published<bool> wirelessCameraBusy;
        Published<bool> wirelessSpeakerActive;
        Published<bool> wirelessSpeakerMutedHost;
        Published<bool> wirelessSpeakerPermissionRequired;
        Published<bool> loginItemEnabled;
        Published<PreLoginStatus> preLoginStatus;
        Published<bool> preLoginBusy;
        // The last failed pre-login action as the service answered it (its word and its text).
        Published<std::optional<ServiceActionResult>> preLoginError;
        Published<ScreenCapturePreference> capturePreference;
        Published<bool> allowRemoteScreenshots;
        Published<bool> allowRemoteFileBrowsing;
        Published<std::optional<RemoteSensitiveActivityKind>> recentSensitiveActivity;
        Published<std::string> activeConnectionSummary;
        Published<std::optional<int>> lastLatencyMs;
        Published<std::optional<CVTransportKind>> activeTransport;
        Published<std::string> frontAppName;
        Published<uint64_t> packetsReceived;
        Published<MenuBarState> menuBarState;
        // The last start's failure as the server gave it: its word, its text and its reason.
        Published<std::optional<ServiceActionResult>> lastError;
    };

    MacAppCoordinator(CoordinatorServiceFactory& factory, CoordinatorEnvironment environment,
                      std::optional<std::filesystem::path> stateDirectory,
                      std::optional<int64_t> preferredTCPPort, std::optional<int64_t> preferredUDPPort,
                      bool enableBonjour);
    // Cancels the pending tasks; the server is stopped by stop(), not here.
    ~MacAppCoordinator();
    MacAppCoordinator(const MacAppCoordinator&) = delete;
    MacAppCoordinator& operator=(const MacAppCoordinator&) = delete;

    const PublishedState& state() const { return s_; }
    // Told before any published property changes.
    uint64_t observeObjectChange(std::function<void()> observer);
    void removeObjectChangeObserver(uint64_t id) { objectObservers_.erase(id); }

    // ---- start and stop ----
    void start();
    void stop();
    // The program quits: stops, and ends the administrator prompts still open.
    void quit();
    void refreshPreLoginStatus(bool refreshFileVault, bool force);

    // ---- settings (the pages' writes) ----
    void setSelectedIP(std::optional<std::string> ip);
    void setCapturePreference(ScreenCapturePreference preference);
    void setAllowRemoteScreenshots(bool allow);
    void setAllowRemoteFileBrowsing(bool allow);
    void clearPreLoginError();
    void rebuildPairURI();
    int pairingTokenRemainingSeconds() const;

    // ---- actions ----
    void regeneratePairingToken();
    void refreshDevices();
    void refreshSystemStatus();
    void refreshInterfaces();
    void setPreferredPort(int port);
    // None on success, else the failure (its word, text and reason) to show.
    std::optional<ServiceActionResult> setLoginItemEnabled(bool enabled);
    // Told on the main thread why no new instance started (its word and the system's reason).
    using RelaunchFailed = std::function<void(const ServiceActionResult& failure)>;
    // Quits once a new instance has started; when none starts, keeps serving and tells `failed` (the
    // page where the restart was asked for shows it), or only logs it without one.
    void relaunchApp(RelaunchFailed failed = {});
    // Told on the main thread, with the service's answer, when an action started at the desk failed;
    // the page where it was started shows it.
    using ActionFailed = std::function<void(const ServiceActionResult& failure)>;
    void installWirelessMicDriver(ActionFailed failed = {});
    void uninstallWirelessMicDriver(ActionFailed failed = {});
    // A turn-on that fails is said in the camera's setup guide while that is open, else told to
    // `failed`; one that waits for the administrator password is told when the password step ends.
    void enableWirelessCamera(ActionFailed failed = {});
    void disableWirelessCamera(ActionFailed failed = {});
    void enablePreLoginUnlock();
    void disablePreLoginUnlock();
    void revealStateDirectory();
    // There is no access prompt for the user's folders here: allowing browsing is all it takes.
    void requestFolderAccess();

    // ---- accessors ----
    const std::filesystem::path& stateDirURL() const { return stateDirURL_; }
    const std::shared_ptr<DeviceStore>& deviceStore() const { return deviceStore_; }
    std::optional<int64_t> explicitPreferredUDPPort() const { return explicitPreferredUDPPort_; }
    int startGeneration() const { return startGeneration_; }
    // The run loop and the clock the coordinator works on, for the views that time what they show.
    const std::shared_ptr<MainActor>& mainActor() const { return environment_.mainActor; }
    // The program's settings store, where the onboarding records that it was completed.
    const std::shared_ptr<UserDefaults>& defaults() const { return environment_.defaults; }
    const std::shared_ptr<Clock>& clock() const { return environment_.clock; }
    // The camera bridge the panel's camera row acts on.
    const std::shared_ptr<CameraBridge>& cameraBridge() const { return environment_.camera; }
    // This computer's name as the pages show it; empty when unknown.
    std::string computerName() const { return environment_.computerName ? environment_.computerName() : std::string(); }

  private:
    // One background task: its timer, and a flag the task checks before it acts.
    struct TaskHandle {
        bool cancelled = false;
        std::shared_ptr<MainActor::Timer> timer;

        void cancel() {
            cancelled = true;
            if (timer) timer->cancel();
        }
    };
    using WeakSelf = std::weak_ptr<MacAppCoordinator*>;

    // Construction.
    int initialPreferredPort(std::optional<int64_t> preferredTCPPort) const;
    bool remoteAccessSetting(const char* key) const;
    void setRemoteAccess(Published<bool>& property, const char* key, bool allow,
                         void (CoordinatorServer::*push)(bool));
    void takeFirstSnapshot();
    void registerWirelessCallbacks();
    void installServiceCallbacks();

    // Start, stop and the running tasks.
    void finishStart(uint64_t generation, const std::shared_ptr<TaskHandle>& task,
                     const CoordinatorServer::StartOutcome& outcome);
    void cancelBackgroundTasks();
    void startHousekeeping();
    void scheduleHousekeeping(const std::shared_ptr<TaskHandle>& task);
    void housekeepingTick();
    void syncPairExpiry();
    void schedulePairExpiry();
    std::optional<double> pairCodeRemaining() const;
    void rearmPairExpiryIfSlept();
    void handleWake();
    void markSensitiveActivity(RemoteSensitiveActivityKind kind);

    // Service events and the summary.
    void handleDeviceStoreChange();
    void handleServerActivity(const ServerActivityEvent& event);
    void applyMicStatus(const WirelessMicService::StatusSnapshot& status);
    void applyCameraStatus(const WirelessCameraService::StatusSnapshot& status, bool withUserFields);
    void applySpeakerStatus(const SpeakerBridge::StatusSnapshot& status);
    bool loginItemIsEnabled();
    void updateStatusSummary();

    // User actions.
    using ServiceCall = std::function<void(ServiceActionDone)>;
    // `finished` runs on the main thread with the answer, before the flag clears.
    using ServiceAnswered = std::function<void(MacAppCoordinator&, const ServiceActionResult&)>;
    void runBusyGuarded(Published<bool>& busy, ServiceCall call, ServiceAnswered finished);
    static ServiceAnswered reportFailureTo(ActionFailed failed);
    void handleCameraActivationEnded(const ServiceActionResult& result);
    void reportCameraActivation(const ServiceActionResult& result, const ActionFailed& failed);
    void runPreLoginAction(bool enabling);
    void finishRelaunch(const std::optional<ServiceActionResult>& failure, const RelaunchFailed& failed);

    // Runs `fn` on the main thread with the coordinator, if it still exists then.
    void onMain(std::function<void(MacAppCoordinator&)> fn);
    static void onMain(const WeakSelf& weak, const std::shared_ptr<MainActor>& actor,
                       std::function<void(MacAppCoordinator&)> fn);
    double now() const { return environment_.clock->now(); }
    // Seconds the machine has slept since some moment before: time since boot less monotonic time.
    double sleptSoFar() const { return environment_.clock->boottime() - environment_.clock->monotonic(); }
    // Everything that touches the published state runs on the main thread.
    void assertMainThread() const { assert(environment_.mainActor->isMainThread()); }

    CoordinatorEnvironment environment_;
    std::map<uint64_t, std::function<void()>> objectObservers_;
    uint64_t nextObserverID_ = 1;
    PublishedState s_;

    std::shared_ptr<DeviceStore> deviceStore_;
    std::shared_ptr<ClipboardService> clipboardService_;
    std::shared_ptr<ScreenCaptureService> screenCaptureService_;
    std::shared_ptr<MacMediaService> macMediaService_;
    std::shared_ptr<MacFileService> macFileService_;
    std::shared_ptr<AppCatalogService> appCatalogService_;
    std::shared_ptr<FrontAppWatcher> frontAppMonitor_;
    CoordinatorServiceFactory::Engine injectionEngine_;
    std::shared_ptr<LoginItemService> loginItemService_;
    std::shared_ptr<CoordinatorServer> networkServer_;
    std::shared_ptr<PreLoginService> preLoginService_;
    std::filesystem::path stateDirURL_;

    std::optional<int64_t> explicitPreferredUDPPort_;
    bool enableBonjour_ = true;
    int startGeneration_ = 0;
    std::shared_ptr<TaskHandle> startTask_;
    std::shared_ptr<TaskHandle> expiryTask_;
    // The pairing code's expiry in time since boot, which goes on through a suspend and never steps.
    std::optional<double> pairExpiryBootDeadline_;
    // sleptSoFar() when the renewal was last armed.
    double sleptWhenExpiryArmed_ = 0;
    std::optional<SessionObserverID> wakeObserver_;
    std::shared_ptr<TaskHandle> housekeepingTask_;
    std::shared_ptr<TaskHandle> sensitiveActivityClearTask_;
    std::shared_ptr<TaskHandle> relaunchTask_;
    bool relaunching_ = false;
    // A turn-on from the desk that heard "needs_approval": its end comes with the activation's end,
    // and goes where this says.
    std::optional<ActionFailed> awaitedCameraActivation_;
    double lastActivityAt_ = -1e300;
    double lastActivityUIUpdateAt_ = -1e300;

    // Callbacks hold this weakly; it goes first in the destructor, so late callbacks find nothing.
    std::shared_ptr<MacAppCoordinator*> self_;
};

// The words of the summary line.
std::string transportWord(CVTransportKind kind);

}  // namespace tavlin
