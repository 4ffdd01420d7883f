// The serving child of the crash soak: a device store in a folder it is given and the network server
// with the HTTP engine in front of it, on ports of the system's choice. Phones pair with the code kept
// in <folder>/pairing-code (a new one after every pairing), remove themselves with a signed
// "/api/v2/devices/remove", and send heartbeats. It prints "ready <tcp> <udp>" and serves until killed.
//
//   soak_host FOLDER CLOCK_BASE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/constants.h"
#include "kit/models_pairing.h"
#include "tests/soak/soak_clock.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/test_router.h"

using namespace tavlin;
namespace fs = std::filesystem;

namespace {

void issueCode(DeviceStore& store, const Clock& clock, const fs::path& codeFile) {
    const auto token = store.issuePairingToken(CVConstants::pairingCodeTTL, clock.now());
    if (!token || !DeviceStore::writeFileAtomically(token->token, codeFile, 0600, false)) {
        std::fprintf(stderr, "soak_host: no pairing code\n");
        std::exit(2);
    }
}

HTTPResponse removeDevice(DeviceStore& store, const HttpRouteRequest& request) {
    try {
        const auto body = decodeJSON<DeviceRemoveRequest>(
            std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
        if (!request.deviceID || *request.deviceID != body.deviceID) {
            return jsonResponse(403,
                                SimpleStatusResponse{false, std::nullopt, std::string("not this device")});
        }
        const bool removed = store.removeDevice(body.deviceID);
        return jsonResponse(removed ? 200 : 500, SimpleStatusResponse{removed, std::nullopt, std::nullopt});
    } catch (const JSONModelError&) {
        return jsonResponse(400, SimpleStatusResponse{false, std::nullopt, std::string("bad body")});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: soak_host FOLDER CLOCK_BASE\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const auto clock = std::make_shared<SoakClock>(std::strtod(argv[2], nullptr));

    DeviceStore::Options options;
    options.stateDirectory = folder / "state";
    options.sharedMirror = folder / "mirror" / "devices.json";
    options.seqFloorsFile = folder / "prelogin_seq_floors.json";
    options.clock = clock;
    const auto store = std::make_shared<DeviceStore>(options);
    const fs::path codeFile = folder / "pairing-code";
    issueCode(*store, *clock, codeFile);

    FakeNetworkServices fakes;
    NetworkServer::Services services = fakes.services();
    services.deviceStore = store;
    const auto server = NetworkServer::create(services, folder / "uploads");

    const auto router = std::make_shared<TestRouter>();
    const auto pair = pairRouteHandler(*store, [clock] { return clock->now(); });
    router->setHandler(std::string(CVConstants::Route::pair), [=](const HttpRouteRequest& request) {
        HTTPResponse response = pair(request);
        if (response.statusCode == 200) issueCode(*store, *clock, codeFile);
        return response;
    });
    router->setHandler(std::string(CVConstants::Route::devicesRemove),
                       [store](const HttpRouteRequest& request) { return removeDevice(*store, request); });

    HttpEngineDependencies dependencies;
    dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(store);
    dependencies.router = router;
    dependencies.clock = clock;
    dependencies.host = server->httpEngineHost();
    dependencies.cameraSink = std::make_shared<RecordingCameraSink>();
    dependencies.streamHandlers = server->streamTransferHandlers();
    HttpEngineSettings settings;
    settings.localLoopbackToken = server->localLoopbackToken();
    server->setHttpEngine(std::make_shared<HttpConnectionEngine>(dependencies, settings));

    const auto started = server->start(0, 0, false, 15, 5);
    if (!started.ok()) {
        std::fprintf(stderr, "soak_host: the server did not start\n");
        return 2;
    }
    std::printf("ready %u %u\n", started.ports->tcpPort, started.ports->udpPort);
    std::fflush(stdout);
    for (;;) ::pause();
}
