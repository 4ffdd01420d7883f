#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/packet.h"

namespace tavlin {

class DeviceStore;

// One packet for a phone sealed into a frame with the device's next server sequence number (a fresh
// nonce for every datagram, repeats included). None when the device has no session key or the packet
// cannot be encoded.
std::optional<std::vector<uint8_t>> sealServerPacket(DeviceStore& store, const std::string& deviceID,
                                                     const CVPacket& packet);

}  // namespace tavlin
