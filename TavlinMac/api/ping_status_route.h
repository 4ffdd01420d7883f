#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/http_router.h"
#include "TavlinMac/transport/server/network_interfaces.h"

namespace tavlin {

class NetworkServer;

// True for a loopback peer whose "X-CV-Local-Token" header matches the server's per-launch token
// (compared in constant time).
bool hasValidLocalToken(const NetworkServer& server, bool isLoopback, const ParsedHTTPHead& head);

// What the ping and status answer takes from outside the server.
struct PingStatusSources {
    double now = 0;  // seconds since 1970
    // Asked only for a trusted request.
    std::function<std::vector<EndpointCandidate>()> endpointCandidates;
    std::string companionVersion;
};

// The one answer of ping and status. Anyone on the network gets the names, versions, ports and
// session mode; a signed request or the local client with the token also gets the front application
// (unless the session is locked or at the login window), the addresses, the microphone state and the
// secure-input flag; a signed request with a nonce also gets the server's proof of the device secret.
HTTPResponse answerPingStatus(NetworkServer& server, const HttpRouteRequest& request,
                              const PingStatusSources& sources);

}  // namespace tavlin
