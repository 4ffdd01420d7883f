// Placeholders until the UDP receive path, the broadcasts and the Siri monitor are built: a flow keeps
// receiving, nothing is sent.
#include "TavlinMac/transport/network_server.h"

namespace tavlin {

void NetworkServer::udpReceiveCompleted(std::span<const uint8_t>, const std::shared_ptr<UdpFlow>&) {}

void NetworkServer::stopSiriMonitor(bool) {}

void NetworkServer::cursorTerrainChanged(uint8_t, uint8_t) {}

void NetworkServer::eyedropperColorChanged(bool, uint8_t, uint8_t, uint8_t) {}

void NetworkServer::audioAuraChanged(bool, uint8_t, uint8_t) {}

void NetworkServer::presenterStateChanged(bool, uint16_t, uint16_t) {}

void NetworkServer::speakerAudioFrame(uint32_t, uint32_t, uint8_t, uint8_t, std::span<const uint8_t>) {}

}  // namespace tavlin
