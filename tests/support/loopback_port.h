#pragma once

#include <cstdint>

namespace tavlin {

// A loopback TCP port nothing listens on right now (another program may take it before the caller).
uint16_t freeLoopbackPort();

// Whether something accepts TCP connections on this loopback port now.
bool acceptsLoopbackConnections(uint16_t port);

}  // namespace tavlin
