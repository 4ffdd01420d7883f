#pragma once

#include <cstdint>

#include "base/owned_descriptor.h"

namespace tavlin {

// A loopback TCP port nothing listens on right now (another program may take it before the caller).
uint16_t freeLoopbackPort();

// Whether something accepts TCP connections on this loopback port now.
bool acceptsLoopbackConnections(uint16_t port);

// A socket that keeps a port busy on every IPv4 address: TCP (SOCK_STREAM) listening, or UDP
// (SOCK_DGRAM) bound; none when the port cannot be had. Port 0: one of the system's choice.
OwnedDescriptor occupyPort(int type, uint16_t port = 0);
// The local port a socket is bound to.
uint16_t localPortOf(int fd);
// Whether this process could bind the port now (and lets it go again).
bool canBindPort(int type, uint16_t port);

}  // namespace tavlin
