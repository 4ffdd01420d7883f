#include "tests/shell/coordinator_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TavlinMac/app/unavailable_services.h"

namespace tavlin {

void FakeCoordinatorServer::start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts,
                                  int retryDelayMs, std::function<void(StartOutcome)> done) {
    calls.push_back("start " + std::to_string(tcpPort) + " " + std::to_string(udpPort));
    starts.push_back({tcpPort, udpPort, enableBonjour, attempts, retryDelayMs, std::move(done)});
}

void FakeCoordinatorServer::setCapturePreference(ScreenCapturePreference preference) {
    calls.push_back("capture " + std::string(rawValue(preference)));
}
void FakeCoordinatorServer::setAllowRemoteScreenshots(bool allow) {
    calls.push_back(std::string("screenshots ") + (allow ? "1" : "0"));
}
void FakeCoordinatorServer::setAllowRemoteFileBrowsing(bool allow) {
    calls.push_back(std::string("files ") + (allow ? "1" : "0"));
}
void FakeCoordinatorServer::broadcastMicDemand(bool active) {
    calls.push_back(std::string("micDemand ") + (active ? "1" : "0"));
}
void FakeCoordinatorServer::broadcastCameraDemand(bool active) {
    calls.push_back(std::string("cameraDemand ") + (active ? "1" : "0"));
}

void FakeCoordinatorServer::succeed(size_t index, uint16_t tcpPort, uint16_t udpPort) {
    StartOutcome outcome;
    outcome.ports = NetworkServer::BoundPorts{tcpPort, udpPort};
    starts.at(index).done(outcome);
}

void FakeCoordinatorServer::fail(size_t index, const NetworkServerError& error) {
    StartOutcome outcome;
    outcome.error = error;
    starts.at(index).done(outcome);
}

size_t FakeCoordinatorServer::count(const std::string& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

PreLoginStatus FakePreLoginService::currentStatus(bool loginItemEnabled) {
    PreLoginStatus result = status;
    result.loginItemEnabled = loginItemEnabled;
    return result;
}

void FakePreLoginService::refreshFileVaultStatus(bool, bool, std::function<void(PreLoginStatus)> done) {
    pendingRefreshes.push_back(std::move(done));
}

void FakePreLoginService::enablePreLoginUnlock(std::shared_ptr<DeviceStore> store,
                                               std::shared_ptr<LoginItemService> login,
                                               ServiceActionDone done) {
    pending.push_back({std::string("enable") + (store && login ? "" : " incomplete"), std::move(done)});
}

void FakePreLoginService::disablePreLoginUnlock(std::shared_ptr<LoginItemService> login,
                                                ServiceActionDone done) {
    pending.push_back({std::string("disable") + (login ? "" : " incomplete"), std::move(done)});
}

FakeCoordinatorFactory::FakeCoordinatorFactory(std::shared_ptr<Clock> clock,
                                               std::shared_ptr<FakeCoordinatorServer> server,
                                               std::shared_ptr<FakeFrontAppWatcher> frontApp,
                                               std::shared_ptr<FakeLoginItemService> login)
    : clock_(std::move(clock)),
      server_(std::move(server)),
      frontApp_(std::move(frontApp)),
      login_(std::move(login)) {}

std::shared_ptr<DeviceStore> FakeCoordinatorFactory::makeDeviceStore(
    const std::optional<std::filesystem::path>& stateDir) {
    order.push_back("deviceStore");
    DeviceStore::Options options;
    options.stateDirectory = stateDir;
    options.clock = clock_;
    store = std::make_shared<DeviceStore>(options);
    return store;
}
std::shared_ptr<ClipboardService> FakeCoordinatorFactory::makeClipboardService() {
    order.push_back("clipboard");
    return std::make_shared<ClipboardService>();
}
std::shared_ptr<ScreenCaptureService> FakeCoordinatorFactory::makeScreenCaptureService(
    const std::filesystem::path& shotsDir, std::shared_ptr<ClipboardService>) {
    order.push_back("screenshots " + shotsDir.filename().string());
    return std::make_shared<ScreenCaptureService>();
}
std::shared_ptr<MacMediaService> FakeCoordinatorFactory::makeMacMediaService() {
    order.push_back("images");
    return std::make_shared<MacMediaService>();
}
std::shared_ptr<MacFileService> FakeCoordinatorFactory::makeMacFileService() {
    order.push_back("files");
    NetworkServer::Services services;
    UnavailableServerServices::fill(services, {});
    return services.macFileService;
}
std::shared_ptr<AppCatalogService> FakeCoordinatorFactory::makeAppCatalogService(
    const std::filesystem::path&) {
    order.push_back("apps");
    return std::make_shared<AppCatalogService>();
}
std::shared_ptr<FrontAppWatcher> FakeCoordinatorFactory::makeFrontAppMonitor() {
    order.push_back("frontApp");
    return frontApp_;
}
CoordinatorServiceFactory::Engine FakeCoordinatorFactory::makeInjectionEngine(bool preLogin) {
    order.push_back(std::string("engine preLogin=") + (preLogin ? "1" : "0"));
    return {std::make_shared<UnavailableInjectionEngine>(), nullptr};
}
std::shared_ptr<LoginItemService> FakeCoordinatorFactory::makeLoginItemService() {
    order.push_back("loginItem");
    return login_;
}
std::shared_ptr<CoordinatorServer> FakeCoordinatorFactory::makeNetworkServer(const ServerParts& parts) {
    order.push_back(
        parts.deviceStore && parts.injectionEngine && parts.frontAppMonitor ? "server" : "server incomplete");
    return server_;
}

CoordinatorRig::CoordinatorRig(std::vector<NetworkInterfaceInfo> interfaceList)
    : interfaces(std::move(interfaceList)), factory(clock, server, frontApp, login) {}

MacAppCoordinator& CoordinatorRig::make(std::optional<int64_t> tcpPort, std::optional<int64_t> udpPort) {
    CoordinatorEnvironment environment;
    environment.mainActor = actor;
    environment.clock = clock;
    environment.session = session;
    environment.defaults = defaults;
    environment.mic = mic;
    environment.camera = cameraBridge;
    environment.speaker = speaker;
    environment.preLogin = preLogin;
    environment.permissions = permissionProbe;
    environment.interfaces = [this] { return interfaces; };
    environment.computerName = [] { return std::string("Test Mac"); };
    environment.relauncher = relauncher;
    environment.terminate = [this] { ++terminations; };
    environment.endPrivilegedPrompts = [this] { ++endedPrompts; };
    environment.openFolder = [this](const std::filesystem::path& folder) { openedFolders.push_back(folder); };
    environment.showCameraSetupGuide = [this] {
        if (showCameraGuide) showCameraGuide();
    };
    environment.showCameraActivationFailure = [this](const ServiceActionResult& failure) {
        guideFailures.push_back(failure);
        return cameraGuide ? cameraGuide(failure) : guideOpen;
    };
    coordinator = std::make_unique<MacAppCoordinator>(factory, environment, dir.path() / "state", tcpPort,
                                                      udpPort, false);
    return *coordinator;
}

void CoordinatorRig::startAndSucceed() {
    coordinator->start();
    const auto& request = server->starts.back();
    server->succeed(server->starts.size() - 1, request.tcpPort, request.udpPort);
    actor->runPending();
}

void CoordinatorRig::pairOnlineDevice(const std::string& id, const std::string& name) {
    auto& store = *factory.store;
    const double now = clock->now();
    store.issuePairingToken(300, now);
    store.consumePairingToken(store.activePairingToken()->token, id, name, now);
    store.markSeen(id, std::nullopt, now);
}

std::string CoordinatorRig::startWithCodeFor(double seconds) {
    factory.store->issuePairingToken(seconds, clock->now());
    const std::string code = factory.store->activePairingToken()->token;
    startAndSucceed();
    return code;
}

std::string CoordinatorRig::expectRenewedCode(const std::string& old) {
    const auto renewed = factory.store->activePairingToken();
    EXPECT_NE(renewed->token, old);
    EXPECT_DOUBLE_EQ(renewed->exp, clock->now() + MacAppCoordinator::pairTTL);
    EXPECT_EQ(coordinator->state().pairExpiresAt(), std::optional<double>(renewed->exp));
    const auto link = coordinator->state().pairURI();
    EXPECT_TRUE(link && link->find("c=" + renewed->token) != std::string::npos);
    return renewed->token;
}

}  // namespace tavlin
