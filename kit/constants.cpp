#include "kit/constants.h"

#include "kit/track_config.h"

namespace tavlin {

uint16_t CVConstants::tcpPort() { return TLTrackConfig::current().tcpPort; }
uint16_t CVConstants::udpPort() { return TLTrackConfig::current().udpPort; }
std::string CVConstants::bonjourTCPService() { return TLTrackConfig::current().bonjourTCPService; }
std::string CVConstants::bonjourUDPService() { return TLTrackConfig::current().bonjourUDPService; }
std::string CVConstants::pairingURIScheme() { return TLTrackConfig::current().pairingURIScheme; }
std::string CVConstants::keychainService() { return TLTrackConfig::current().keychainService; }

}  // namespace tavlin
