// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "TavlinMac/api/install_api_router.h"

#include <utility>

#include "TavlinMac/transport/http/http_camera_stream.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {

void installApiRouter(NetworkServer& server, std::shared_ptr<HttpRouter> router,
                      std::shared_ptr<CameraStreamSink> cameraSink) {
    installApiRouter(server, std::move(router), std::move(cameraSink), HttpEngineSettings{});
}

void installApiRouter(NetworkServer& server, std::shared_ptr<HttpRouter> router,
                      std::shared_ptr<CameraStreamSink> cameraSink, const HttpEngineSettings& settings) {
    HttpEngineDependencies dependencies;
    dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(server.services().deviceStore);
    dependencies.router = std::move(router);
    dependencies.clock = server.services().clock;
    dependencies.host = server.httpEngineHost();
    dependencies.cameraSink = std::move(cameraSink);
    dependencies.streamHandlers = server.streamTransferHandlers();
    HttpEngineSettings engineSettings = settings;
    engineSettings.localLoopbackToken = server.localLoopbackToken();
    server.setHttpEngine(
        std::make_shared<HttpConnectionEngine>(std::move(dependencies), std::move(engineSettings)));
}

}  // namespace tavlin
