#pragma once

#include <memory>

namespace tavlin {

class CameraStreamSink;
class HttpRouter;
class NetworkServer;
struct HttpEngineSettings;

// Serves the server's TCP connections with the HTTP engine in front of `router`: requests are
// authenticated against the server's device store, the local token is the server's own, uploads and
// raw downloads go to the server's transfer handlers, and a camera stream upgrade to `cameraSink`
// (without one, that path is routed like any other). Replaces whatever served them before.
void installApiRouter(NetworkServer& server, std::shared_ptr<HttpRouter> router,
                      std::shared_ptr<CameraStreamSink> cameraSink = nullptr);
// The same with the engine's settings (time-outs); their local token is replaced by the server's.
void installApiRouter(NetworkServer& server, std::shared_ptr<HttpRouter> router,
                      std::shared_ptr<CameraStreamSink> cameraSink, const HttpEngineSettings& settings);

}  // namespace tavlin
