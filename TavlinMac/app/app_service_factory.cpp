#include "TavlinMac/app/app_service_factory.h"

#include <cstdlib>

#include "TavlinMac/app/unavailable_services.h"
#include "TavlinMac/shell/login_item_service.h"
#include "TavlinMac/shell/network_server_control.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_response.h"
#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

// Until the API's routes are in place every request gets a clear "not found".
class NotFoundRouter final : public SyncHttpRouter {
  protected:
    HTTPResponse handle(const HttpRouteRequest&) override {
        return makeJSONResponse(404, R"({"ok":false,"error":"not found"})", {}, false);
    }
};

}  // namespace

std::filesystem::path resolvedStateDirectory(const std::optional<std::filesystem::path>& option) {
    if (option) return *option;
    if (const char* env = std::getenv(DeviceStore::stateDirectoryEnvironmentKey); env && *env) return env;
    return platform::applicationSupportDirectory() / "CorvanePro";
}

AppServiceFactory::AppServiceFactory(Hooks hooks) : hooks_(std::move(hooks)) {}

std::shared_ptr<DeviceStore> AppServiceFactory::makeDeviceStore(
    const std::optional<std::filesystem::path>& stateDir) {
    DeviceStore::Options options;
    options.stateDirectory = stateDir;
    return std::make_shared<DeviceStore>(options);
}

std::shared_ptr<ClipboardService> AppServiceFactory::makeClipboardService() {
    if (hooks_.makeClipboard) return hooks_.makeClipboard();
    return std::make_shared<ClipboardService>();
}

std::shared_ptr<ScreenCaptureService> AppServiceFactory::makeScreenCaptureService(
    const std::filesystem::path& shotsDir, std::shared_ptr<ClipboardService> clipboard) {
    if (hooks_.makeScreenCapture) return hooks_.makeScreenCapture(shotsDir, std::move(clipboard));
    return std::make_shared<ScreenCaptureService>();
}

std::shared_ptr<MacMediaService> AppServiceFactory::makeMacMediaService() {
    if (hooks_.makeMacMediaService) return hooks_.makeMacMediaService();
    return std::make_shared<MacMediaService>();
}

std::shared_ptr<MacFileService> AppServiceFactory::makeMacFileService() {
    if (hooks_.makeMacFileService) return hooks_.makeMacFileService();
    NetworkServer::Services services;
    UnavailableServerServices::fill(services, {});
    return services.macFileService;
}

std::shared_ptr<AppCatalogService> AppServiceFactory::makeAppCatalogService(const std::filesystem::path& cacheRoot) {
    if (hooks_.makeAppCatalog) return hooks_.makeAppCatalog(cacheRoot);
    return std::make_shared<AppCatalogService>();
}

std::shared_ptr<FrontAppWatcher> AppServiceFactory::makeFrontAppMonitor() {
    if (hooks_.makeFrontAppMonitor) return hooks_.makeFrontAppMonitor();
    return std::make_shared<QueryFrontAppMonitor>(hooks_.frontAppQuery);
}

CoordinatorServiceFactory::Engine AppServiceFactory::makeInjectionEngine(bool preLogin) {
    if (hooks_.makeEngine) return hooks_.makeEngine(preLogin);
    return {std::make_shared<UnavailableInjectionEngine>(), nullptr};
}

std::shared_ptr<LoginItemService> AppServiceFactory::makeLoginItemService() {
    if (hooks_.loginItems) return std::make_shared<SystemLoginItemService>(hooks_.loginItems);
    return std::make_shared<UnavailableLoginItemService>();
}

std::shared_ptr<CoordinatorServer> AppServiceFactory::makeNetworkServer(const ServerParts& parts) {
    NetworkServer::Services services;
    services.deviceStore = parts.deviceStore;
    services.injectionEngine = parts.injectionEngine;
    services.clipboardService = parts.clipboardService;
    services.screenCaptureService = parts.screenCaptureService;
    services.appCatalogService = parts.appCatalogService;
    services.frontAppMonitor = parts.frontAppMonitor;
    services.macMediaService = parts.macMediaService;
    services.macFileService = parts.macFileService;
    UnavailableServerServices::fill(services, hooks_.computerName);
    if (hooks_.systemAudioPower) services.systemAudioPowerService = hooks_.systemAudioPower;
    if (hooks_.displayBrightness) services.displayBrightnessService = hooks_.displayBrightness;
    if (hooks_.cursorTerrainObserver) services.cursorTerrainObserver = hooks_.cursorTerrainObserver;
    if (hooks_.privacyShield) services.privacyShieldOverlay = hooks_.privacyShield;
    if (hooks_.spotlight) services.presenterSpotlightOverlay = hooks_.spotlight;
    if (hooks_.presenter) services.stagePresenterService = hooks_.presenter;
    if (hooks_.aura) services.ambientAudioAuraService = hooks_.aura;
    if (hooks_.selectionFrame) services.selectionFrameOverlay = hooks_.selectionFrame;
    if (hooks_.eyedropper) services.eyedropperService = hooks_.eyedropper;
    services.wirelessMicService = hooks_.mic;
    services.wirelessCameraService = hooks_.camera;
    services.wirelessSpeakerService = hooks_.speaker;
    services.accessibilityTrusted = hooks_.accessibilityTrusted;
    services.mainActor = hooks_.runOnMain;
    auto server = NetworkServer::create(std::move(services));

    HttpEngineDependencies dependencies;
    dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(parts.deviceStore);
    dependencies.router = hooks_.makeRouter ? hooks_.makeRouter(server) : nullptr;
    if (!dependencies.router) dependencies.router = std::make_shared<NotFoundRouter>();
    dependencies.host = server->httpEngineHost();
    dependencies.streamHandlers = server->streamTransferHandlers();
    dependencies.cameraSink = hooks_.cameraSink;
    HttpEngineSettings settings;
    settings.localLoopbackToken = server->localLoopbackToken();
    server->setHttpEngine(std::make_shared<HttpConnectionEngine>(dependencies, settings));
    if (hooks_.serverMade) hooks_.serverMade(server);
    return std::make_shared<NetworkServerControl>(server);
}

}  // namespace tavlin
