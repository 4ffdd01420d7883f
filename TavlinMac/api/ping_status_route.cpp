#include "TavlinMac/api/ping_status_route.h"

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/strings.h"
#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/host_platform.h"
#include "kit/models_status.h"

namespace tavlin {

namespace {

// The mode word of the reply: the login window is "prelogin" there, though "preLogin" in sessionMode.
std::string modeWord(CVSessionMode mode) {
    return mode == CVSessionMode::preLogin ? "prelogin" : std::string(rawValue(mode));
}

std::vector<TransportEndpointInfo> endpointInfos(const std::vector<EndpointCandidate>& candidates) {
    std::vector<TransportEndpointInfo> out;
    out.reserve(candidates.size());
    for (const EndpointCandidate& c : candidates) out.push_back({c.transport, c.host, c.interfaceName});
    return out;
}

}  // namespace

bool hasValidLocalToken(const NetworkServer& server, bool isLoopback, const ParsedHTTPHead& head) {
    if (!isLoopback) return false;
    const std::string* token = head.header(asciiLowercased(NetworkServer::localTokenHeader));
    if (!token || token->empty()) return false;
    return CVCrypto::constantTimeEquals(std::string_view(*token),
                                        std::string_view(server.localLoopbackToken()));
}

HTTPResponse answerPingStatus(NetworkServer& server, const HttpRouteRequest& request,
                              const PingStatusSources& sources) {
    const NetworkServer::Services& services = server.services();
    const bool trusted =
        request.deviceID.has_value() || hasValidLocalToken(server, request.isLoopback, request.head);
    const SessionSecurityState security = services.injectionEngine->sessionSecurityState();
    const CVSessionMode mode = sessionMode(security);
    const bool restricted = isRestricted(mode);

    PingStatus status;
    status.ok = true;
    status.macName = services.systemAudioPowerService->computerName();
    status.protocolVersion = std::string(CVConstants::protocolVersion);
    status.protocolRev = CVConstants::protocolRev;
    status.companionVersion = sources.companionVersion;
    status.tcpPort = server.tcpPort();
    status.udpPort = server.udpPort();
    status.trusted = services.accessibilityTrusted && services.accessibilityTrusted();
    status.screenRecordingGranted =
        services.screenCaptureService && services.screenCaptureService->hasCapturePermission();
    if (trusted && !restricted) {
        // A default snapshot means the monitor has not seen a front application yet.
        const FrontAppSnapshot front = services.frontAppMonitor->currentSnapshot();
        if (front != FrontAppSnapshot{}) {
            status.frontAppName = front.name;
            status.frontBundleID = front.bundleID;
            status.frontWindowTitle = front.windowTitle;
        }
    }
    status.transport = request.transport;
    status.serverTime = sources.now;
    if (trusted) {
        status.endpoints = endpointInfos(
            sources.endpointCandidates ? sources.endpointCandidates()
                                       : NetworkInterfaceEnumerator::endpointCandidates(services.network));
        status.micDriverStatus = std::string(services.wirelessMicService->statusSnapshot().statusCode());
        status.secureInput = security.isSecureInputActive || restricted;
    }
    status.sessionMode = mode;
    status.mode = modeWord(mode);
    status.platform = HostPlatform::macOS;
    status.capabilities = HostCapability::macOSDefaults();

    HTTPHeaderMap headers;
    if (request.deviceID && request.nonce && !request.nonce->empty()) {
        if (auto proof = services.deviceStore->serverProof(*request.deviceID, *request.nonce)) {
            headers.emplace(std::string(CVConstants::serverProofHeader), std::move(*proof));
        }
    }
    return jsonResponse(200, status, std::move(headers));
}

}  // namespace tavlin
