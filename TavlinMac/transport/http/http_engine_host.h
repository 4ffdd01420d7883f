#pragma once

#include <string>

#include "kit/wire_enums.h"

namespace tavlin {

class HttpConnection;

// What the HTTP engine needs of the server that owns it. Without a host the engine runs as if the
// server were running, every peer were on the LAN, and nobody listened to its reports.
class HttpEngineHost {
  public:
    virtual ~HttpEngineHost() = default;

    // Read at every loop top; false ends the connection.
    virtual bool isRunning() = 0;
    // The kind of link the connection came over.
    virtual CVTransportKind transportKind(const HttpConnection& connection) = 0;
    // A valid signed request carried the phone's measured round trip (0 to 4,999 ms); the server
    // passes it with its packet counter to its activity callback, outside its lock.
    virtual void reportRoundTrip(const std::string& deviceID, CVTransportKind transport, int latencyMs) = 0;
    // The connection is about to belong to the camera stream: the server drops it from its registry,
    // so stopping no longer touches it, and announces the wireless-camera activity.
    virtual void cameraStreamTakingOver(const HttpConnection& connection) = 0;
};

}  // namespace tavlin
