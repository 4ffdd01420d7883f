#include "kit/json_defaults.h"

#include "base/clock.h"
#include "kit/track_config.h"

namespace tavlin {

uint16_t currentTrackTCPPortNow() {
    return TLTrackConfig::current().tcpPort;
}
uint16_t currentTrackUDPPortNow() {
    return TLTrackConfig::current().udpPort;
}
double currentUnixTimeNow() {
    return Clock::system()->now();
}

}  // namespace tavlin
