#include "TavlinMac/api/device_routes.h"

#include <string_view>

#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"

namespace tavlin {

std::vector<PairedDeviceInfo> pairedDeviceRows(const std::vector<MacPairedDevice>& devices) {
    std::vector<PairedDeviceInfo> rows;
    rows.reserve(devices.size());
    for (const MacPairedDevice& d : devices) {
        rows.push_back({d.id, d.name, d.boundAt, d.lastSeen, d.lastTransport, d.isOnline});
    }
    return rows;
}

HTTPResponse answerDeviceList(NetworkServer& server, double now) {
    DevicesListResponse answer;
    answer.ok = true;
    answer.devices = pairedDeviceRows(server.services().deviceStore->pairedDevices(now));
    return jsonResponse(200, answer);
}

HTTPResponse answerDeviceRemoval(NetworkServer& server, std::span<const uint8_t> body) {
    DeviceRemoveRequest request;
    try {
        request = decodeJSON<DeviceRemoveRequest>(bodyText(body));
    } catch (const JSONModelError&) {
        return errorReply(400, "missing device_id");
    }
    // The id is used as sent: no trimming.
    if (request.deviceID.empty()) return errorReply(400, "missing device_id");
    const bool removed = server.services().deviceStore->removeDevice(request.deviceID);
    return messageReply(removed ? "removed" : "not_found");
}

}  // namespace tavlin
