#pragma once

#include <functional>
#include <memory>

#include "TavlinMac/services/ambient_audio_aura_service.h"
#include "TavlinMac/services/cursor_terrain_observer.h"
#include "TavlinMac/services/display_brightness_service.h"
#include "TavlinMac/services/eyedropper_service.h"
#include "TavlinMac/services/presenter_spotlight_overlay.h"
#include "TavlinMac/services/privacy_shield_overlay.h"
#include "TavlinMac/services/selection_frame_overlay.h"
#include "TavlinMac/services/stage_presenter_service.h"
#include "TavlinMac/shell/mac_app_coordinator.h"
#include "platform/login_items.h"

namespace tavlin {

class CameraStreamSink;
class HttpRouter;
class NetworkServer;

// The program's own services for the coordinator: the device store, the network server with its
// HTTP engine, and stand-ins for the services that are not built yet.
class AppServiceFactory final : public CoordinatorServiceFactory {
  public:
    struct Hooks {
        // The router of the HTTP API for a server; without one every request is answered "not found".
        std::function<std::shared_ptr<HttpRouter>(const std::shared_ptr<NetworkServer>&)> makeRouter;
        // The input engine; the stand-in drops every packet.
        std::function<Engine(bool preLogin)> makeEngine;
        // The front application as the platform reports it.
        std::function<FrontAppSnapshot()> frontAppQuery;
        // The front-application monitor; a stand-in over frontAppQuery when empty.
        std::function<std::shared_ptr<FrontAppWatcher>()> makeFrontAppMonitor;
        std::function<bool()> accessibilityTrusted;
        std::function<std::string()> computerName;
        // Volume, media keys and the computer's name; a stand-in that only names the computer when empty.
        std::shared_ptr<SystemAudioPowerService> systemAudioPower;
        // Brightness of the display under the pointer; a stand-in that does nothing when empty.
        std::shared_ptr<DisplayBrightnessService> displayBrightness;
        // Runs server work that must happen on the main thread.
        std::function<void(std::function<void()>)> runOnMain;
        // The single instances the server and the coordinator share.
        std::shared_ptr<MicBridge> mic;
        std::shared_ptr<CameraBridge> camera;
        std::shared_ptr<SpeakerBridge> speaker;
        // The audio aura the server drives; a stand-in that shows none when empty.
        std::shared_ptr<AmbientAudioAuraService> aura;
        // Where upgraded camera streams go; without one the upgrade is not offered.
        std::shared_ptr<CameraStreamSink> cameraSink;
        // Launching at login; a stand-in that refuses when empty.
        std::shared_ptr<LoginItems> loginItems;
        // The process's cursor terrain observer; without one the phone is never told the terrain.
        std::shared_ptr<CursorTerrainObserver> cursorTerrainObserver;
        // The application catalogue with its icon cache under the state folder; a stand-in that
        // knows no applications when empty.
        std::function<std::shared_ptr<AppCatalogService>(const std::filesystem::path& cacheRoot)> makeAppCatalog;
        // The image and document catalogues; stand-ins that find nothing when empty.
        std::function<std::shared_ptr<MacMediaService>()> makeMacMediaService;
        std::function<std::shared_ptr<MacFileService>()> makeMacFileService;
        // The clipboard, made on the main thread; the stand-in that finds nothing and writes nothing when
        // empty.
        std::function<std::shared_ptr<ClipboardService>()> makeClipboard;
        // The screenshot service over the shots folder and the clipboard service; a stand-in that
        // captures nothing when empty.
        std::function<std::shared_ptr<ScreenCaptureService>(const std::filesystem::path& shotsDir,
                                                            std::shared_ptr<ClipboardService> clipboard)>
            makeScreenCapture;
        // The privacy shield, the presenter's pointer overlay and slide tracker; stand-ins when empty.
        std::shared_ptr<PrivacyShieldOverlay> privacyShield;
        std::shared_ptr<PresenterSpotlightOverlay> spotlight;
        std::shared_ptr<StagePresenterService> presenter;
        // The selection frame drawn over a display and the colour sampler; stand-ins when empty.
        std::shared_ptr<SelectionFrameOverlay> selectionFrame;
        std::shared_ptr<EyedropperService> eyedropper;
        // Called once the server exists, for what else needs it (the program's pairing output, tests).
        std::function<void(const std::shared_ptr<NetworkServer>&)> serverMade;
    };

    explicit AppServiceFactory(Hooks hooks);

    std::shared_ptr<DeviceStore> makeDeviceStore(
        const std::optional<std::filesystem::path>& stateDir) override;
    std::shared_ptr<ClipboardService> makeClipboardService() override;
    std::shared_ptr<ScreenCaptureService> makeScreenCaptureService(
        const std::filesystem::path& shotsDir, std::shared_ptr<ClipboardService> clipboard) override;
    std::shared_ptr<MacMediaService> makeMacMediaService() override;
    std::shared_ptr<MacFileService> makeMacFileService() override;
    std::shared_ptr<AppCatalogService> makeAppCatalogService(const std::filesystem::path& cacheRoot) override;
    std::shared_ptr<FrontAppWatcher> makeFrontAppMonitor() override;
    Engine makeInjectionEngine(bool preLogin) override;
    std::shared_ptr<LoginItemService> makeLoginItemService() override;
    std::shared_ptr<CoordinatorServer> makeNetworkServer(const ServerParts& parts) override;

  private:
    Hooks hooks_;
};

// The state directory a device store settles on for this option: the option, else
// $CORVANE_V2_STATE, else the application data folder's "CorvanePro".
std::filesystem::path resolvedStateDirectory(const std::optional<std::filesystem::path>& option);

}  // namespace tavlin
