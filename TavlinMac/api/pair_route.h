#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

class DeviceStore;
class NetworkServer;

// Pairs a phone with the one active pairing code: 200 with the device id and its new secret, or an
// error ("bad json" 400, "missing device_id" 400, "invalid or expired code" 403, "save failed" 500).
// A body that is JSON but not a complete pair request is read member by member.
HTTPResponse handlePair(NetworkServer& server, std::span<const uint8_t> body, double now);
// The same over a device store alone; the name and the UDP port go into a successful answer.
HTTPResponse answerPair(DeviceStore& store, std::span<const uint8_t> body, double now,
                        const std::string& macName, uint16_t udpPort);

}  // namespace tavlin
