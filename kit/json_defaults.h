#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "kit/track_config.h"

namespace tavlin {

// Defaults of lenient models that are not fixed values; pass as orDefault(currentTrackTCPPort<Model>).
// They are taken when the body is read.
template <class M>
uint16_t currentTrackTCPPort(const M&) {
    return TLTrackConfig::current().tcpPort;
}
template <class M>
uint16_t currentTrackUDPPort(const M&) {
    return TLTrackConfig::current().udpPort;
}
// Seconds since 1970 on this machine's clock.
template <class M>
double currentUnixTime(const M&) {
    return Clock::system()->now();
}
template <class M>
std::string emptyText(const M&) {
    return {};
}

}  // namespace tavlin
