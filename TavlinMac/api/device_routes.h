#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "TavlinMac/transport/http/http_response.h"
#include "kit/models_pairing.h"

namespace tavlin {

class NetworkServer;
struct MacPairedDevice;

// The store's device list as the API's rows, order kept.
std::vector<PairedDeviceInfo> pairedDeviceRows(const std::vector<MacPairedDevice>& devices);

// 200 with every paired device, in the store's display order.
HTTPResponse answerDeviceList(NetworkServer& server, double now);
// Unpairs the device named by {"device_id": ...}: "removed" or "not_found"; 400 "missing device_id"
// when the body names none.
HTTPResponse answerDeviceRemoval(NetworkServer& server, std::span<const uint8_t> body);

}  // namespace tavlin
