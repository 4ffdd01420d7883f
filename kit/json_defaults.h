#pragma once

#include <cstdint>
#include <string>

namespace tavlin {

// Values that lenient models take when the body is read, not fixed in their tables.
uint16_t currentTrackTCPPortNow();
uint16_t currentTrackUDPPortNow();
double currentUnixTimeNow();

// In the shape orDefault() takes: orDefault(currentTrackTCPPort<Model>).
template <class M>
uint16_t currentTrackTCPPort(const M&) {
    return currentTrackTCPPortNow();
}
template <class M>
uint16_t currentTrackUDPPort(const M&) {
    return currentTrackUDPPortNow();
}
// Seconds since 1970 on this machine's clock.
template <class M>
double currentUnixTime(const M&) {
    return currentUnixTimeNow();
}
template <class M>
std::string emptyText(const M&) {
    return {};
}

}  // namespace tavlin
