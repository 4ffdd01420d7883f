#include "TavlinMac/transport/server/server_send.h"

#include "TavlinMac/transport/device_store/device_store.h"
#include "kit/frame.h"

namespace tavlin {

std::optional<std::vector<uint8_t>> sealServerPacket(DeviceStore& store, const std::string& deviceID,
                                                     const CVPacket& packet) {
    const auto next = store.nextServerSequence(deviceID);
    if (!next) return std::nullopt;
    try {
        return packet.encrypted(next->deviceIDHash, next->seq, next->key,
                                noncePrefix(CVPacketDirection::serverToClient));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tavlin
