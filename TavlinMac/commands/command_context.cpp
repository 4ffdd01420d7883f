#include "TavlinMac/commands/command_context.h"

#include <utility>

#include "TavlinMac/commands/injection_command_engine.h"
#include "TavlinMac/media/camera/camera_bridge_control.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/services/app_catalog_service.h"
#include "TavlinMac/services/display_brightness_service.h"
#include "TavlinMac/services/screen_capture_service.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "TavlinMac/system_controls/control_routes.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/displays.h"

namespace tavlin {

namespace {

std::vector<ScreenInfo> screenInfos(const std::vector<ActiveDisplayInfo>& displays) {
    std::vector<ScreenInfo> listed;
    listed.reserve(displays.size());
    for (const ActiveDisplayInfo& d : displays) {
        listed.push_back({d.displayID, d.index, d.name, d.width, d.height, d.x, d.y, d.scale, d.isMain});
    }
    return listed;
}

}  // namespace

std::shared_ptr<const CommandContext> makeCommandContext(const std::shared_ptr<NetworkServer>& server,
                                                         std::shared_ptr<Displays> displays,
                                                         std::shared_ptr<SystemInterfaceActions> system,
                                                         std::shared_ptr<SystemInterfaceActions> windowActions) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<CommandContext>();
    if (auto engine = std::dynamic_pointer_cast<InjectionEngine>(services.injectionEngine)) {
        context->engine = makeInjectionCommandEngine(std::move(engine), services.clipboardService);
    }
    // Each half is replaced when its actions exist.
    context->systemInterface = makeSplitSystemInterface(std::move(system), std::move(windowActions));
    context->bridges = withCameraBridge(makeStandInMediaBridges(services.wirelessMicService),
                                        std::dynamic_pointer_cast<CameraBridge>(services.wirelessCameraService));
    context->audio = services.systemAudioPowerService;
    context->brightness = services.displayBrightnessService;
    context->frontApp = services.frontAppMonitor;
    // The display list comes from the screenshot service, which names and scales the screens; the
    // route that changes the main display empties its capture cache.
    const auto shots = services.screenCaptureService;
    auto listing = [displays, shots] {
        return shots ? screenInfos(shots->activeDisplays()) : listedDisplays(*displays);
    };
    if (displays) context->hooks.activeDisplays = listing;
    if (shots) context->hooks.invalidateDisplayCache = [shots] { shots->invalidateDisplayCache(); };
    if (auto audio = services.systemAudioPowerService) {
        context->hooks.performPower = [audio](PowerActionKind kind) {
            const PowerActionOutcome outcome =
                audio->perform(kind == PowerActionKind::lock ? PowerAction::lock : PowerAction::sleep);
            return HostCallResult{outcome.success, outcome.error};
        };
        context->hooks.toggleMute = [audio] { return audio->toggleMute(); };
        context->hooks.setMainDisplay = [audio, displays, listing](uint32_t displayID) {
            const MainDisplayResult result = audio->setMainDisplay(displayID);
            // The list the phone gets is read afresh, in the order the display routes use.
            std::vector<ScreenInfo> listed = displays ? listing() : std::vector<ScreenInfo>{};
            return std::pair{HostCallResult{result.success, result.error}, std::move(listed)};
        };
    }
    if (auto catalog = services.appCatalogService) {
        context->hooks.launchApp = [catalog](const std::string& app) {
            const AppLaunchResult result = catalog->launchApp(app);
            return HostCallResult{result.ok, result.error};
        };
    }
    if (auto brightness = services.displayBrightnessService) {
        context->hooks.currentBrightness = [brightness] {
            const DisplayBrightnessService::Adjustment current = brightness->currentBrightness();
            return std::pair{current.scalar, current.isBuiltIn};
        };
    }
    const std::weak_ptr<NetworkServer> weak = server;
    context->hooks.startSiriMonitor = [weak] {
        if (auto s = weak.lock()) s->startSiriMonitor();
    };
    context->hooks.stopSiriMonitor = [weak](bool broadcast) {
        if (auto s = weak.lock()) s->stopSiriMonitor(broadcast);
    };
    context->hooks.restartSiriMonitor = [weak] {
        if (auto s = weak.lock()) s->confirmSiriDismissal();
    };
    return context;
}

}  // namespace tavlin
