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
// Zero for a Double field; always<0.0> would need a floating-point template argument, which clang 14
// does not take.
template <class M>
double zeroDouble(const M&) {
    return 0;
}

}  // namespace tavlin
