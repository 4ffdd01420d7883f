#include "TavlinMac/api/pair_route.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TavlinMac/api/pair_request.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "kit/constants.h"
#include "kit/host_platform.h"
#include "kit/models_pairing.h"

namespace tavlin {

namespace {

HTTPResponse pairError(int status, std::string error) {
    PairResponse answer;
    answer.ok = false;
    answer.protocolVersion = std::string(CVConstants::protocolVersion);
    answer.platform = HostPlatform::macOS;
    answer.error = std::move(error);
    return jsonResponse(status, answer);
}

}  // namespace

HTTPResponse handlePair(NetworkServer& server, std::span<const uint8_t> body, double now) {
    return answerPair(*server.services().deviceStore, body, now,
                      server.services().systemAudioPowerService->computerName(), server.udpPort());
}

HTTPResponse answerPair(DeviceStore& store, std::span<const uint8_t> body, double now,
                        const std::string& macName, uint16_t udpPort) {
    const std::optional<PairRequest> request = readPairRequest(body);
    if (!request) return pairError(400, "bad json");

    // The phone's own platform word is not kept.
    auto outcome = store.consumePairingToken(request->code, request->deviceID, request->deviceName, now);
    if (const auto* error = std::get_if<PairingConsumeError>(&outcome)) {
        switch (*error) {
            case PairingConsumeError::missingDeviceID:
                return pairError(400, "missing device_id");
            case PairingConsumeError::invalidOrExpiredCode:
                return pairError(403, "invalid or expired code");
            case PairingConsumeError::persistenceFailed:
                return pairError(500, "save failed");
        }
        return pairError(500, "save failed");
    }
    const auto& device = std::get<StoredDeviceRecord>(outcome);
    PairResponse answer;
    answer.ok = true;
    answer.deviceID = device.deviceID;
    answer.secret = device.secret;
    answer.macName = macName;
    answer.udpPort = udpPort;
    answer.protocolVersion = std::string(CVConstants::protocolVersion);
    answer.platform = HostPlatform::macOS;
    answer.capabilities = HostCapability::macOSDefaults();
    return jsonResponse(200, answer);
}

}  // namespace tavlin
